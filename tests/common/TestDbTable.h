#pragma once
#include "db/OdbcDriver.h"
#include "settings/Settings.h"

#include <map>
#include <string>
#include <vector>

class CDatabase;
class TempDir;

// The test databases, one row each, as the product keeps its drivers: what stands behind
// "SQL Server" in a run, how the tests write what they need there, and what that server
// can do. A test asks the row of its run (TestDb()), never the database's name. The runs
// themselves, with their driver registration and environment, are registered per database
// by tests/CMakeLists.txt under the same names.
//
// Statements may hold {table}, {column}, {db} (the run's database), {id} (a session) and {k},
// filled in by SqlFor.

// An error a test provokes, as the database reports it: the start of its state text and a
// part of its text.
struct ExpectedError {
    std::string state;
    std::string text;
};

// The columns of every kind (common/ColumnKinds) written the database's way.
struct ColumnKindsSql {
    std::string money;          // a money type where there is one, else a decimal
    std::string stamp;          // a timestamp that keeps six fractional digits where one can
    std::string stampWithZone;  // one with its offset where one can
    std::string boolean;
    std::string bytes;
    std::string longText;
    std::string identity;  // a whole column the server numbers itself; empty where there is none
    // Text from its GBK bytes (hex), whatever the client's encoding; bytes from hex; a text
    // expression repeated `times`.
    std::string (*textFromGbk)(const std::string& hex) = nullptr;
    std::string (*bytesFromHex)(const std::string& hex) = nullptr;
    std::string (*repeated)(const std::string& text, int times) = nullptr;
    std::string moneyLow, moneyHigh;  // values at or near the type's limits
    std::string stampWithZoneValue;
    std::string trueValue, falseValue;
};

// What makes the database refuse the k-th data-changing statement (common/FaultInjector):
// a counter in the one-row table fault_ctl, and triggers on each table that raise "injected
// fault" when it reaches k.
struct FaultTriggerSql {
    std::vector<std::string> setup;
    std::vector<std::string> perTable;  // {table}
    std::string arm;                    // {k}
    std::string resetSession;           // run on the injector's own session before it tries; may be empty
    bool armInOneText = false;          // the arming runs as one text of several statements
};

// Triggers that note in the table seedlog (tablename, txid) the transaction of every DELETE
// statement and of every inserted row.
struct TransactionLogSql {
    std::vector<std::string> setup;
    std::vector<std::string> perTable;  // {table}
};

// A way to set a numbered table's counter, and the number the next row then gets.
struct CounterReset {
    std::vector<std::string> statements;
    long next = 0;
};

struct TestDbRow {
    std::string name;  // KOBALIN_TEST_DB
    // Variables the environment that runs ctest must set for the runs to reach the database;
    // a run without them is skipped, saying so.
    std::vector<std::string> needs;
    // What stands behind "SQL Server" in its runs; unknown for the runs without a server.
    OdbcDriverKind driver = OdbcDriverKind::unknown;

    // The run's own database there, made when missing, for the test that owns `dir`.
    ConnectionSettings (*settingsFor)(const TempDir& dir) = nullptr;
    // Makes the database that `settings` name when it is missing; null where opening it makes it.
    void (*ensureDatabase)(const ConnectionSettings& settings) = nullptr;
    // The same database as `settings`, written another way.
    ConnectionSettings (*otherSpelling)(const ConnectionSettings& settings, const TempDir& dir) = nullptr;
    // Settings like `settings` that reach no database: the connect fails.
    ConnectionSettings (*unreachable)(const ConnectionSettings& settings, const TempDir& dir) = nullptr;
    // The connection the questions about sessions of `settings`' database are asked on.
    ConnectionSettings (*watcher)(const ConnectionSettings& settings) = nullptr;

    // A database the jobs write to.
    bool hasServer = false;
    // The server is reached through a socket directory (PostgreSQL's cluster: .s.PGSQL.<PGPORT>),
    // where a test can put a stand-in of its own.
    bool socketDirectory = false;
    // The database is one file (SQLite): its bytes can be compared, and a writer locks all of it.
    bool isFile = false;
    // A lock of runs in the server (CServerLock).
    bool hasServerLock = false;
    // Constraints checked only at COMMIT: what makes every transaction that inserted into
    // {table} fail at its COMMIT ("refused at commit"; RefuseCommitsAfterInsertInto).
    bool deferredConstraints = false;
    std::vector<std::string> refuseAtCommit;
    // After a failed statement in a transaction the server refuses all but the rollback.
    bool failedStatementEndsTransaction = false;
    // A statement that names a missing table, has a syntax error or a value of the wrong
    // type ends its whole transaction in the server, which then refuses the ROLLBACK.
    bool errorsEndTransaction = false;
    // Statements that make every error of the session end its whole transaction, and that
    // stop it again; empty where the server has no such setting.
    std::string everyErrorEndsTransactionOn;
    std::string everyErrorEndsTransactionOff;
    // Another session's lock on a table (LockHolder::everything) holds its readers too.
    bool readersWaitForALock = false;
    // A session that waits for a lock can be seen from another (ASessionWaitsForALock).
    bool showsLockWaits = false;
    // SQLCancel from another thread ends a statement that waits for a lock.
    bool cancelsLockWait = false;
    // A statement whose time limit runs out while it waits for a lock ends there, and its
    // connection goes on. Else it waits on in the server, is carried out once the lock is
    // given back, and its connection is given up.
    bool endsATimedOutWait = true;
    // A snapshot lets another session's writes through while it reads, and sees none of them.
    bool snapshotLetsWritersThrough = false;
    // A server process can be stopped (SIGSTOP) as a server that stopped answering (FrozenBackend).
    bool canFreezeBackend = false;
    // The test can end another session, as a server that drops a connection does.
    bool canEndSessions = false;
    // The server can be told to drop idle sessions.
    bool dropsIdleSessions = false;

    // A statement that ran out of time waiting for a lock: words of its error, its state, and
    // whether the layer knows it as stopped rather than failed.
    std::string lockTimeOutWords;
    std::string lockTimeOutState;
    bool lockTimeOutIsStopped = false;
    // The words and state of a statement cancelled while it waited (where it can be).
    std::string cancelledWords;
    std::string cancelledState;
    // Words of a login refused for its password.
    std::string wrongPasswordWords;
    // Words (UTF-8) of a connection refused for a database named 不存在的库, which the server
    // does not know, or which the driver cannot carry.
    std::string chineseDatabaseWords;
    // A name that no table of the database has still reaches a catalogue view of the same
    // name (the table `tables`: sys.tables), so such a table cannot be seen missing.
    bool catalogueViewsShadowMissingTables = false;
    // Errors the tests provoke; a report matches when it matches any of them.
    std::vector<ExpectedError> duplicateKey, rejectedValue, missingTable;

    // Another session's lock on {table}, taken inside its open transaction: of every use, or
    // of changes only (readers go through).
    void (*lockEverything)(CDatabase& db, const std::string& table) = nullptr;
    void (*lockChanges)(CDatabase& db, const std::string& table) = nullptr;
    // The lock of a reader that wants one state of the table: changes wait. Null: lockChanges.
    void (*lockShare)(CDatabase& db, const std::string& table) = nullptr;
    // `options` with a column `seq` that the server numbers, and ways to set its counter once
    // 40 rows are in (the undo's counter test); empty where none is written down.
    std::string counterTable;
    std::vector<CounterReset> counterResets;
    // Gives `tableno` the column k_computed, whose value the server computes: a copy of
    // tablename; empty where none is written down.
    std::string computedColumn;
    // Make the server keep 'rewritten' as the tablename of every row inserted into `tableno`,
    // whatever was written (a trigger).
    std::vector<std::string> rewritingTrigger;
    // The server says its own name and the database's (CDatabase::ServerIdentity).
    bool namesItself = false;

    // Questions about sessions; they run on the connection that `watcher` gives.
    std::string lockWaits;      // rows while some session of {db} waits for a lock on {table}
    std::string otherSessions;  // how many sessions of {db} there are besides the asking one
    std::string otherSessionsInTransaction;
    std::string ownSession;    // the id of the asking session
    std::string isolationNow;  // the isolation level of the asking session's transaction; empty: none to ask
    std::string endSession;    // ends session {id}
    std::string sessionCount;  // 1 while session {id} lives, else 0
    // What the server answers, where it does not say "held elsewhere", when another session
    // holds the run's lock (the run then reports the answer); empty where it says so.
    std::string runLockHeldElsewhereAnswer;
    std::string runLockHolders;  // how many sessions hold a run's lock on {db} (on the run's own connection)
    std::string runLockSession;  // the id of the session that holds it
    // The run's lock and the lock of changes as docs/odbc.md gives them, asked on the run's
    // own connection: another tool takes the run's lock on its session; 1 while the asking
    // session holds it (PostgreSQL: any session of the database), else 0; 1 while the asking
    // session's transaction holds the lock of changes, else 0.
    std::string takeRunLock;
    std::string runLockHeld;
    std::string changesLockHeld;
    // Inside a transaction: another run's transaction takes the lock of changes.
    std::string takeChangesLock;
    // Watched: rows while some session of {db} waits for the lock of changes; rows while
    // some session holds a lock on {table} (empty where that cannot be asked).
    std::string changesLockWaits;
    std::string tableLocks;

    // How the demo schema's DROP TABLE IF EXISTS is sent for {table}.
    std::string dropTableIfExists = "DROP TABLE IF EXISTS {table}";
    // Every table of the database, one a row, named so that SELECT * FROM it reads it.
    std::string allTables;
    // A query whose fifth row fails as it is fetched, with what makes the driver fetch row by row.
    std::string failsAtTheFifthRow;
    std::string rowByRowAttributes;
    // A text column as the server keeps it, as hex of its UTF-8 bytes; empty where not asked.
    std::string utf8HexOfText;  // {column}

    ColumnKindsSql kinds;
    FaultTriggerSql faults;
    TransactionLogSql transactionLog;  // empty where the tests have none
};

// The row of this run's database (KOBALIN_TEST_DB; "none" when unset). A name without a row
// ends the program: a run must never test another database than the one it is named after.
const TestDbRow& TestDb();

// The variables of `row.needs` that are not set, or empty.
std::vector<std::string> MissingNeeds(const TestDbRow& row);

// `sql` with each {name} replaced by its value.
std::string SqlFor(std::string sql, const std::map<std::string, std::string>& values);
