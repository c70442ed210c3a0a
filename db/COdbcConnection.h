#pragma once
#include "db/OdbcDiagnostics.h"
#include "db/OdbcDriver.h"
#include "db/COdbcHandle.h"
#include "db/StalledCall.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// One live ODBC connection: its environment and connection handles, the driver behind it,
// the transaction state and the statements (COdbcStatement) open on it. Disconnecting frees
// those statements first and rolls back a pending transaction, so no handle outlives its parent.
// Every call that may wait on the server is listed as running while it lasts (CRunningStatement).
class COdbcConnection {
public:
    // Connects with `connect` within `loginTimeout` seconds and never prompts; throws
    // CDBException. Each statement may then run `queryTimeout` seconds (0: no limit). A
    // connection for `exactCopies` of whole tables reads large results a part at a time and
    // sets its session up so that values read and written keep their meaning.
    COdbcConnection(const std::string& connect, int loginTimeout, int queryTimeout, bool exactCopies = false);
    ~COdbcConnection();
    COdbcConnection(const COdbcConnection&) = delete;
    COdbcConnection& operator=(const COdbcConnection&) = delete;

    bool IsConnected() const { return m_dbc.valid(); }
    bool InTransaction() const { return m_inTransaction; }
    void Disconnect() noexcept;

    void Execute(const std::string& sql);
    bool BeginTrans();
    // `isolation` (SQL_TXN_...) for the transactions begun from now on; 0 leaves it. Throws
    // CDBException, named for the SET statement it stands for, when the server refuses it.
    void SetIsolation(unsigned long isolation);
    // The isolation level (SQL_TXN_...) that transactions begun now take.
    unsigned long Isolation();
    bool CommitTrans();
    bool Rollback();

    // The report context for a failure while running `sql`.
    OdbcErrorContext StatementContext(const std::string& sql) const;
    const OdbcDriver& driver() const { return *m_driver; }
    int queryTimeout() const { return m_queryTimeout; }

    // Whether the stall watchdog gave up on a call of this connection: it then takes no
    // further call, and disconnecting only lets go of its handles.
    bool GivenUp() const { return m_givenUp; }
    // Said by the registry of running calls when the watchdog gives up on one of this connection's.
    void MarkGivenUp() noexcept { m_givenUp = true; }

    // The names of the server's tables in lower case, from its catalogue in one call.
    std::vector<std::string> TableNames();
    // The name in the driver's identifier quotes, quotes inside it doubled.
    std::string QuoteIdentifier(const std::string& name) const;

private:
    friend class COdbcStatement;
    // A new statement handle with the time limit, listed so that Disconnect can free it first.
    void OpenStatement(COdbcHandle& statement, const std::string& sql);
    // Frees the handle, listed as a running call: closing a statement may wait on the server.
    void CloseStatement(COdbcHandle& statement, const std::string& sql) noexcept;
    void RequireConnected(const OdbcErrorContext& context) const;
    void SetAutocommit(bool on, const OdbcErrorContext& context);
    // One SQLSetConnectAttr that the driver may send to the server, listed as `kind`.
    SQLRETURN SetAttribute(SQLINTEGER attribute, SQLULEN value, StalledCall::Kind kind, const char* what);
    // Commits or rolls back; either way the connection leaves the transaction for autocommit.
    bool EndTransaction(SQLSMALLINT completion, const char* what);
    // Whether `error`, of a failed ROLLBACK, says that the server had ended the transaction
    // itself; if so the connection is back in autocommit with no transaction open.
    bool ServerEndedTransaction(const CDBException& error, const OdbcErrorContext& context) noexcept;
    // One SQLEndTran, listed as a running call; a commit refuses to start after a cancel.
    SQLRETURN EndTran(SQLSMALLINT completion);
    // After a failed or refused commit: nothing half done stays behind, autocommit is back.
    void AbandonTransaction() noexcept;
    void Connect(const std::string& driverConnect, const std::vector<ConnectAttribute>& attributes, int loginTimeout);

    const OdbcDriver* m_driver = nullptr;
    int m_queryTimeout = 0;
    std::string m_identifierQuote;
    bool m_inTransaction = false;
    bool m_hasMoreResults = false;
    COdbcHandle m_env;
    COdbcHandle m_dbc;
    std::atomic<bool> m_givenUp{false};
    // The statements open on it, each with its text, which names it while it closes.
    struct OpenStatementEntry {
        COdbcHandle* handle;
        const std::string* sql;
    };
    std::vector<OpenStatementEntry> m_statements;
};
