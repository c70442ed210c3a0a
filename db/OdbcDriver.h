#pragma once
#include "db/OdbcConnectString.h"
#include "db/SqlState.h"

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
    session,             // the driver would set the server's limit around every statement: its connection
                         // string sets it once for the session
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

// The savepoint a batch of statements is undone to (CStatementBatch), %s for its name;
// `release` is empty where the server has no such statement (SQL Server).
struct SavepointSyntax {
    std::string set;
    std::string undoTo;
    std::string release;
};

// How a driver runs several statements sent as one text in one call (CStatementBatch), each
// statement's outcome coming back as a result of its own (SQLMoreResults).
struct StatementBatches {
    std::size_t statements = 1;  // at most to a call; 1 where each statement goes alone
    std::size_t bytes = 0;       // at most to a call, whatever their number
    SavepointSyntax savepoint;
    // Whether the server runs nothing of a text after a statement that fails: the savepoint
    // before the next batch then ends this one's text; elsewhere it goes in a call of its own.
    bool stopsAtFailure = false;
    // Goes first in every batch, so that each statement's outcome is a result.
    std::string head;
    // Have the server only parse the statements sent between them, never run them; empty
    // where it cannot.
    std::string parseOnlyOn;
    std::string parseOnlyOff;
};

// What an answer of the server to the statement that takes its lock of runs means.
enum class LockAnswerMeaning { granted, heldElsewhere, notGranted };
struct LockAnswer {
    std::string answer;
    LockAnswerMeaning meaning = LockAnswerMeaning::notGranted;
    std::string words;  // for messages: what the server documents the answer to mean
};

// What a server that has a lock of runs (CServerLock) is told to take it, give it back,
// confirm it and take the lock of changes.
struct ServerLockStatements {
    std::string take;                 // answers a number, never waiting
    std::vector<LockAnswer> answers;  // what each answer that the server documents means
    std::string giveBack;
    std::string confirm;  // answers `heldAnswer` while this session holds the lock
    std::string heldAnswer;
    std::string lockChanges;  // inside a transaction: waits for the lock of changes, fails unless granted
};

// How the undo binds the kept values of a kind of column that the driver cannot take back
// bound as that kind's own SQL type.
struct KeptValueBinding {
    int sqlType = 0;  // the column's concise SQL type, as the driver describes it
    // Only for columns wider than this (and those of no stated size, 0: max); -1: every column.
    long long widerThan = -1;
    int boundSqlType = 0;  // the SQL type the value is bound with instead
    // The parameter's place in the INSERT for a column of that size and digits; null: "?".
    std::string (*mark)(long long size, int digits) = nullptr;
    // Whether the driver writes a year below 1000 with fewer than four digits, which the
    // server reads as another year (1-01-01 as 2001): the bound text has them back.
    bool shortYears = false;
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

    // How the driver reads the values of its connection string; a value that no form of
    // that way carries is refused before the driver sees it.
    ConnectQuoting quoting = ConnectQuoting::standard;
    // Whether only ASCII in the connection string reaches the server as it is, so any other
    // byte is refused: FreeTDS 1.3 reads a string given through the ANSI functions as
    // ISO-8859-1 (it learns the client's character set only once logged in), and sends each
    // byte of a GBK character as a character of its own.
    bool asciiConnectValues = false;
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
    // Several statements to a round trip inside a transaction; one at a time where
    // `batches.statements` is 1.
    StatementBatches batches;
    // How many rows one prepared INSERT of bound values carries (INSERT ... VALUES (?,..),(?,..)),
    // and how many parameters the server takes in one statement.
    std::size_t boundRowsPerStatement = 1;
    std::size_t mostParameters = 32767;
    // The statement that has the server run, inside a transaction, the checks it would run
    // at COMMIT, without committing; empty where nothing waits for the COMMIT.
    std::string commitChecks;
    // A query whose first column names the tables of the database, for a driver whose
    // SQLTables is slow; empty: SQLTables.
    std::string tableListQuery;
    // The isolation level (SQL_TXN_...) of a transaction whose reads must all see one state
    // of the database; 0, the driver's own, where that already holds or nothing is known.
    unsigned long consistentReadIsolation = 0;
    // What a connection that copies whole tables adds to its connection string so that a
    // large result comes a part at a time rather than whole into the driver's memory.
    std::string rowByRowReadAttributes;
    // Statements that make a value read in one session and written in another the same value.
    std::vector<std::string> exactValueStatements;
    // How the undo binds kept values of the kinds the driver cannot take back as their own SQL
    // type; every other kind goes with its column's own.
    std::vector<KeptValueBinding> keptValueBindings;
    IdentityInsert identityInsert;
    // The catalogue query that names the identity columns of `table`, one a row, for a driver
    // that does not always say so itself (SQL_DESC_AUTO_UNIQUE_VALUE); null where it does.
    std::string (*identityColumnsQuery)(const std::string& table) = nullptr;
    // The catalogue query that names the columns of `table` whose values the server computes
    // itself (generated, computed), one a row; null where the server has none. A value
    // written into one is refused, so an undo leaves them to the server.
    std::string (*generatedColumnsQuery)(const std::string& table) = nullptr;
    // A query whose one value names the server and the database the connection reached, so
    // that a snapshot is put back only where it was taken, however the server is reached;
    // empty where the server cannot name itself. NULL, or a refusal, says it cannot.
    std::string serverIdentityQuery;
    // The statement that raises the counter behind the identity column `column` (quoted as
    // an identifier in `quotedColumn`) of `table` to the column's highest value when the
    // next value it would give is not above it, and never lowers it; null where writing a
    // value raises the counter by itself (SQLite, whose AUTOINCREMENT keeps the highest written).
    std::string (*raiseIdentityCounter)(const std::string& table, const std::string& column,
                                        const std::string& quotedColumn) = nullptr;
    // The server's lock of runs; none where the server has none.
    std::optional<ServerLockStatements> serverLock;
    // How a ROLLBACK fails where the server had already rolled the transaction back itself
    // (some errors end it there): its SQLSTATE, and a query whose one value is the number of
    // transactions the session still has open once back in autocommit, which must be 0 for
    // the connection to go on. Empty where a ROLLBACK fails only when something is wrong.
    struct NoTransaction {
        SqlState state;
        std::string openTransactions;
    };
    NoTransaction noTransaction;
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
// FreeTDS gets every value written its way, a server "host,port" as Server=host;Port=port,
// a pinned TDS version and the GB18030 client charset; psqlODBC is told to leave errors in
// a transaction to the program (Protocol=7.4-0) and bounds every statement of the session
// within `queryTimeout` seconds (ConnSettings); the SQLite driver, which ignores a
// statement's time limit, gets a lock wait (Timeout=, in milliseconds) that keeps a
// statement within `queryTimeout` seconds (0: its own default); others get `connect`.
// Throws CDBException, with the words of UncarriedValueText, for a value the driver cannot be handed.
std::string DriverConnectString(const std::string& connect, OdbcDriverKind kind, int queryTimeout = 0);

// The words (GBK) that refuse `attribute` when `driver` cannot be handed its value: no form
// of its way of quoting carries it, or it is not ASCII where only ASCII reaches the server;
// none when it can. They name the setting the attribute holds, which characters and why,
// never the value.
std::optional<std::string> UncarriedValueText(const ConnectAttribute& attribute, const OdbcDriver& driver);

// Whether a result column that the driver describes with the concise SQL type `sqlType`
// holds text. mdbtools describes Text and Memo alike as SQL_VARCHAR and answers -1, the
// number of SQL_LONGVARCHAR, for the Access types it does not map (Decimal, Binary,
// Replication ID), so from mdbtools -1 is no text.
bool IsCharacterSqlType(int sqlType, const OdbcDriver& driver);

// The SQL name of an isolation level (SQL_TXN_SERIALIZABLE: "SERIALIZABLE"); empty for 0.
std::string IsolationName(unsigned long isolation);

// Sets the environment the driver reads at connect time (client encoding, TDS version),
// leaving the operator's values alone, except a TDSVER that would allow TDS 5.0.
void PrepareDriverEnvironment(OdbcDriverKind kind);

// Done once at the start of a program, before any connection: the registration beside the
// program (`programDir`) when none is configured, every driver's environment, and the
// language of what the libraries under the drivers say (libpq, the system's error texts):
// English (LC_MESSAGES "C") whatever the locale, so that their words come in ASCII and never
// in the locale's character set inside a GBK text.
void PrepareOdbcDrivers(const std::string& programDir);
