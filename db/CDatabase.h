#pragma once
#include <memory>
#include <string>

class CRecordset;

// One ODBC connection (ANSI API: GBK bytes pass through untouched). Destroying an open
// connection closes it. Every failure throws CDBException.
class CDatabase {
public:
    enum : unsigned { openReadOnly = 0x0001, useCursorLib = 0x0002, noOdbcDialog = 0x0008 };

    CDatabase();
    virtual ~CDatabase();
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    // Connects with the full connection string; never prompts.
    void OpenEx(const std::string& connect, unsigned options = noOdbcDialog);
    bool IsOpen() const;
    void Close();  // harmless when closed

    // Runs one statement that returns no rows; affecting no rows is success.
    void ExecuteSQL(const std::string& sql);

    // Manual-commit mode while a transaction is pending.
    bool BeginTrans();
    bool CommitTrans();
    bool Rollback();

    struct Impl;

private:
    friend class CRecordset;
    std::unique_ptr<Impl> m_impl;
};
