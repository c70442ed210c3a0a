#pragma once
#include "db/TableColumn.h"

#include <memory>
#include <string>
#include <vector>

class CDatabase;

// A forward-only, read-only result set on a connection. Values are read as text.
class CRecordset {
public:
    explicit CRecordset(CDatabase* database);
    virtual ~CRecordset();
    CRecordset(const CRecordset&) = delete;
    CRecordset& operator=(const CRecordset&) = delete;

    // Runs the query, forward-only and read-only; positioned on the first record or at end of data.
    void Open(const std::string& sql);
    // From the next Open on, GetFieldValue gives the bytes of a binary column (IsBinarySqlType)
    // rather than the driver's text for them, so that every value reads exactly as kept.
    void ReadBinaryAsBytes(bool on);
    bool IsOpen() const;
    bool IsEOF() const;
    short GetODBCFieldCount() const;

    // Column `index` (from 0) of the current record as text, read until complete.
    // A NULL gives an empty text; the second form also tells NULL apart.
    void GetFieldValue(short index, std::string& value);
    void GetFieldValue(short index, std::string& value, bool& isNull);
    // Every column of the current record into `row` (one value a column, NULL as none); a
    // row kept from the last call is reused.
    void GetRow(TableRow& row);
    // Whether column `index` holds text (a character type of any width), as the driver
    // describes the result; known from the open on, at end of data too.
    bool IsCharacterField(short index) const;
    // Column `index` as the driver describes it: name, type, size, digits, nullability.
    TableColumn DescribeField(short index) const;
    // Every column so; those `identity` names (CDatabase::IdentityColumns, any case) are
    // numbered by the server whatever the driver said.
    std::vector<TableColumn> DescribeFields(const std::vector<std::string>& identity = {}) const;

    void MoveNext();
    void Close();  // harmless when closed

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
