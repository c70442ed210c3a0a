#pragma once
#include <memory>
#include <string>
#include <vector>

class COdbcConnection;

// One ODBC connection (ANSI API: GBK bytes pass through untouched). Destroying an open
// connection closes it. Every failure throws CDBException.
class CDatabase {
public:
    CDatabase();
    virtual ~CDatabase();
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    static constexpr int kDefaultQueryTimeout = 300;
    static constexpr int kDefaultLoginTimeout = 15;
    // PostgreSQL takes the limit in milliseconds as a signed 32-bit number: one second more
    // is a statement_timeout that the server refuses.
    static constexpr int kMaxQueryTimeout = 2'147'483;
    // The drivers count their login waits in milliseconds too; nobody waits 24 days for one.
    static constexpr int kMaxLoginTimeout = kMaxQueryTimeout;

    // Seconds a later OpenEx may take to log in before it fails (15 unless set; a value
    // beyond 1 to kMaxLoginTimeout is held to that range).
    void SetLoginTimeout(int seconds) { m_loginTimeout = seconds; }
    // Seconds each statement of a later OpenEx's connection may run, waiting for locks
    // included, before it fails (kDefaultQueryTimeout unless set; 0: no limit; a value beyond
    // kMaxQueryTimeout is held to it).
    void SetQueryTimeout(int seconds) { m_queryTimeout = seconds; }
    // Whether a later OpenEx's connection copies whole tables: large results then come a
    // part at a time, and values read in one session mean the same written in another.
    void SetExactTableCopies(bool on) { m_exactCopies = on; }

    // Connects with the full connection string; never prompts, never uses a cursor library.
    void OpenEx(const std::string& connect);
    bool IsOpen() const;
    void Close();  // harmless when closed

    // Runs one statement that returns no rows; affecting no rows is success.
    void ExecuteSQL(const std::string& sql);

    // Manual-commit mode while a transaction is pending.
    bool BeginTrans();
    bool CommitTrans();
    bool Rollback();
    // Runs now, in the pending transaction, the checks the server keeps for its COMMIT
    // (constraints deferred to it), and ends nothing; throws as that COMMIT would.
    void RunCommitChecks();

    // Makes the transactions begun from now on see, each, one state of the database: the
    // isolation level of the driver's row, the strongest the server gives without a database
    // option (odbc.md). Throws CDBException when the server refuses the level.
    // `restorable`: the level before is asked first, for EndConsistentReads.
    void UseConsistentReads(bool restorable = false);
    // Transactions begun from now on take the level they took before UseConsistentReads(true).
    void EndConsistentReads();
    // Whether this connection does for any work what one opened without exact table copies
    // would: the driver's row adds nothing to a connection that copies whole tables.
    bool ServesEveryJob() const;
    // Takes over the open connection of `other`, which is then closed; this one's is closed first.
    void TakeConnection(CDatabase& other);
    // That level's name for messages ("SERIALIZABLE"); empty where the driver's own serves.
    std::string ConsistentReadIsolation() const;

    // The driver behind the open connection, for messages ("psqlODBC", "SQLite ODBC", ...).
    std::string DriverName() const;
    // The names of the server's tables, in lower case, from its catalogue.
    std::vector<std::string> TableNames();
    // The identity columns of `table` as the catalogue names them, where the driver may not
    // report them in a result (CRecordset::DescribeFields); empty where it does. Ask before
    // opening a result on the connection: some drivers run one statement at a time.
    std::vector<std::string> IdentityColumns(const std::string& table);
    // The columns of `table` whose values the server computes itself (generated, computed),
    // as the catalogue names them; empty where the server has none. Ask as IdentityColumns.
    std::vector<std::string> GeneratedColumns(const std::string& table);
    // What the server says its own name and the database's are (the driver row's query), or
    // empty where it cannot say; outside a transaction, since a refusal is taken as that.
    std::string ServerIdentity();
    // After values were written into the identity column `column` of `table`: its counter
    // raised to the highest of them where it stands below, never lowered.
    void RaiseIdentityCounter(const std::string& table, const std::string& column);
    // The name as an identifier in the server's quotes, so any name stays one identifier.
    std::string QuoteIdentifier(const std::string& name) const;

    // For the database layer's own statements (CRecordset, CStatementBatch, CBoundInsert): the
    // open connection, or null.
    std::shared_ptr<COdbcConnection> Connection() const;

private:
    // The first column of every row `query` answers.
    std::vector<std::string> FirstColumn(const std::string& query);

    std::shared_ptr<COdbcConnection> m_connection;
    int m_loginTimeout = kDefaultLoginTimeout;
    int m_queryTimeout = kDefaultQueryTimeout;
    bool m_exactCopies = false;
    unsigned long m_isolationBefore = 0;  // before UseConsistentReads; 0: nothing to put back
};
