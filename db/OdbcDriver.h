#pragma once
#include "db/OdbcConnectString.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The drivers that may stand behind the names "SQL Server" and "Microsoft Access Driver
// (*.mdb)", found from their registration, and what each needs so that it speaks GBK with
// us, never waits without end and accepts the system's connection strings.
enum class OdbcDriverKind { unknown, freetds, psqlodbc, sqlite, mdbtools };

// How a statement's time limit reaches the driver.
enum class OdbcTimeLimit {
    statementAttribute,  // SQL_ATTR_QUERY_TIMEOUT on each statement
    lockWait,            // the driver ignores that attribute: its connection string bounds its wait for a lock
    nothingToWaitFor,    // a local file read by the driver itself
};

// How an INSERT of kept rows gives identity columns their values. `clause` follows the
// column list (PostgreSQL: OVERRIDING SYSTEM VALUE, which a table without one accepts as
// well); `on` and `off` (with %s for the table) surround the inserts into a table that has
// one (SQL Server: SET IDENTITY_INSERT, which a table without one refuses).
struct IdentityInsert {
    std::string clause;
    std::string on;
    std::string off;
};

// The savepoint a batch of statements is undone to (CStatementBatch), %s for its name.
struct SavepointSyntax {
    std::string set;
    std::string undoTo;
    std::string release;
};

// What a server that has a lock of runs (CServerLock) is told to take it, give it back,
// confirm it and take the lock of changes.
struct ServerLockStatements {
    std::string take;         // answers 0 or 1 when granted, -1 when another session holds it
    std::string giveBack;
    std::string confirm;      // answers `heldAnswer` while this session holds the lock
    std::string heldAnswer;
    std::string lockChanges;  // inside a transaction: waits for the lock of changes, fails unless granted
};

// Everything that differs between drivers, one row per kind; nothing else asks which driver
// it is. Adding a driver is adding its kind and its row.
struct OdbcDriver {
    OdbcDriverKind kind = OdbcDriverKind::unknown;
    // For messages: "FreeTDS", "psqlODBC", "SQLite ODBC", "mdbtools", "ODBC driver".
    std::string label;
    // Words that all stand in the file name of the driver's library (lower case).
    std::vector<std::string> libraryMarks;
    // The character set (for iconv) of the server's words in its diagnostics: the one its
    // connections are told to speak. Its own words are English, ASCII.
    std::string messageCharset = "GBK";

    // The connection string the driver is handed for `connect`, with the same meaning; null
    // where it takes `connect` as written. `queryTimeout` for a driver that bounds its waits there.
    std::string (*connectString)(const std::string& connect, const std::vector<ConnectAttribute>& attributes,
                                 int queryTimeout) = nullptr;
    // Sets the environment the driver reads at connect time; null where it needs none.
    void (*prepareEnvironment)() = nullptr;
    // The attribute that must name a database file, where the driver would otherwise make
    // one up; empty where none must.
    std::string requiredFileAttribute;
    // What a connect failure without any record of the driver says (and adds where its
    // records carry no SQLSTATE); null for "<label> reported an error without detail".
    std::string (*silentConnectFailure)(const std::vector<ConnectAttribute>& attributes) = nullptr;

    // Whether SQL_LONGVARCHAR from this driver is text (IsCharacterSqlType).
    bool longVarcharIsText = true;
    OdbcTimeLimit timeLimit = OdbcTimeLimit::statementAttribute;
    // Whether SQLCancel from another thread ends a statement that the driver is running.
    bool cancelsFromAnotherThread = true;
    // Whether the driver runs several statements sent as one text in one call, reporting
    // each statement's result and stopping at the first that fails; such a driver has
    // `savepoint` to undo a failed batch with.
    bool runsStatementBatches = false;
    SavepointSyntax savepoint;
    // How many rows one prepared INSERT of bound values carries (INSERT ... VALUES (?,..),(?,..)).
    std::size_t boundRowsPerStatement = 1;
    // The statement that has the server run, inside a transaction, the checks it would run
    // at COMMIT, without committing; empty where nothing waits for the COMMIT.
    std::string commitChecks;
    // The isolation level (SQL_TXN_...) of a transaction whose reads must all see one state
    // of the database; 0, the driver's own, where that already holds or nothing is known.
    unsigned long consistentReadIsolation = 0;
    // What a connection that copies whole tables adds to its connection string so that a
    // large result comes a part at a time rather than whole into the driver's memory.
    std::string rowByRowReadAttributes;
    // Statements that make a value read in one session and written in another the same value.
    std::vector<std::string> exactValueStatements;
    IdentityInsert identityInsert;
    // The server's lock of runs; none where the server has none.
    std::optional<ServerLockStatements> serverLock;
};

// The row of `kind`.
const OdbcDriver& DriverOf(OdbcDriverKind kind);

// When ODBCSYSINI is not set and `dir` holds an odbcinst.ini, points unixODBC at it.
// unixODBC reads these variables once, so this runs before the first ODBC call.
void UseInstallationRegistration(const std::string& dir);

// The library that odbcinst.ini registers under `driverName`, or empty.
std::string RegisteredDriverLibrary(const std::string& driverName);

OdbcDriverKind DriverKindOfLibrary(std::string_view library);

// The driver a connection string names with Driver=, from its registration (or from the
// value itself when that is a library path).
OdbcDriverKind DriverKindOf(const std::vector<ConnectAttribute>& attributes);

// The connection string the driver is handed for `connect`, with the same meaning:
// mdbtools gets "Driver={...};DBQ=<path>;" (it cannot read DSN='', Dbq= or braces);
// FreeTDS gets a pinned TDS version and the GB18030 client charset; psqlODBC is told to
// leave errors in a transaction to the program (Protocol=7.4-0); the SQLite driver, which
// ignores a statement's time limit, gets a lock wait (Timeout=, in milliseconds) that keeps
// a statement within `queryTimeout` seconds (0: its own default); others get `connect`.
std::string DriverConnectString(const std::string& connect, OdbcDriverKind kind, int queryTimeout = 0);

// Whether a result column that the driver describes with the concise SQL type `sqlType`
// holds text. mdbtools describes Text and Memo alike as SQL_VARCHAR and answers -1, the
// number of SQL_LONGVARCHAR, for the Access types it does not map (Decimal, Binary,
// Replication ID), so from mdbtools -1 is no text.
bool IsCharacterSqlType(int sqlType, const OdbcDriver& driver);

// Sets the environment the driver reads at connect time (client encoding, TDS version),
// leaving the operator's values alone, except a TDSVER that would allow TDS 5.0.
void PrepareDriverEnvironment(OdbcDriverKind kind);

// Done once at the start of a program, before any connection: the registration beside the
// program (`programDir`) when none is configured, every driver's environment, and the
// language of what the libraries under the drivers say (libpq, the system's error texts):
// English (LC_MESSAGES "C") whatever the locale, so that their words come in ASCII and never
// in the locale's character set inside a GBK text.
void PrepareOdbcDrivers(const std::string& programDir);
