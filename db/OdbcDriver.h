#pragma once
#include "db/OdbcConnectString.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The drivers that may stand behind the names "SQL Server" and "Microsoft Access Driver
// (*.mdb)", found from their registration, and what each needs so that it speaks GBK with
// us, never waits without end and accepts the system's connection strings.
enum class OdbcDriverKind { unknown, freetds, psqlodbc, sqlite, mdbtools };

// When ODBCSYSINI is not set and `dir` holds an odbcinst.ini, points unixODBC at it.
// unixODBC reads these variables once, so this runs before the first ODBC call.
void UseInstallationRegistration(const std::string& dir);

// The library that odbcinst.ini registers under `driverName`, or empty.
std::string RegisteredDriverLibrary(const std::string& driverName);

OdbcDriverKind DriverKindOfLibrary(std::string_view library);

// The driver a connection string names with Driver=, from its registration (or from the
// value itself when that is a library path).
OdbcDriverKind DriverKindOf(const std::vector<ConnectAttribute>& attributes);

// A name for messages: "FreeTDS", "psqlODBC", "SQLite ODBC", "mdbtools", "ODBC driver".
std::string DriverLabel(OdbcDriverKind kind);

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
bool IsCharacterSqlType(int sqlType, OdbcDriverKind kind);

// Sets the environment the driver reads at connect time (client encoding, TDS version),
// leaving the operator's values alone, except a TDSVER that would allow TDS 5.0.
void PrepareDriverEnvironment(OdbcDriverKind kind);

// Done once at the start of a program, before any connection: the registration beside the
// program (`programDir`) when none is configured, and every driver's environment.
void PrepareOdbcDrivers(const std::string& programDir);

// Whether the driver runs several statements sent as one text in one call, reporting each
// statement's result and stopping at the first that fails.
bool RunsStatementBatches(OdbcDriverKind kind);

// How many rows one prepared INSERT of bound values carries (INSERT ... VALUES (?,..),(?,..)):
// psqlODBC sends each row of its own with a round trip to the server, and turns an array of
// parameters (SQL_ATTR_PARAMSET_SIZE) into statement text with casts of its own, which
// money (described as SQL_FLOAT) does not survive. 1 elsewhere.
std::size_t BoundRowsPerStatement(OdbcDriverKind kind);

// Whether SQLCancel from another thread ends a statement that the driver is running.
bool CancelsFromAnotherThread(OdbcDriverKind kind);

// The statement that has the server run, inside a transaction, the checks it would run at
// COMMIT, without committing; null where nothing waits for the COMMIT.
const char* CommitChecksStatement(OdbcDriverKind kind);

// The isolation level (SQL_TXN_...) of a transaction whose reads must all see one state of
// the database, the strongest the server gives without a database option: PostgreSQL
// REPEATABLE READ (one snapshot of the whole database); SQL Server SERIALIZABLE (its SNAPSHOT
// level needs ALLOW_SNAPSHOT_ISOLATION). 0, the driver's own, for SQLite, whose read
// transaction sees one state already, and for drivers not known.
unsigned long ConsistentReadIsolation(OdbcDriverKind kind);

// What a connection that copies whole tables adds to its connection string so that a large
// result comes a part at a time rather than whole into the driver's memory: psqlODBC then
// reads through a cursor. The others hand out rows as they come.
std::string RowByRowReadAttributes(OdbcDriverKind kind);

// Statements that make a value read in one session and written in another the same value:
// psqlODBC shows a timestamp with time zone in the session's zone without its offset, so
// both sessions use UTC.
std::vector<std::string> ExactValueStatements(OdbcDriverKind kind);

// How an INSERT of kept rows gives identity columns their values. `clause` follows the
// column list (PostgreSQL: OVERRIDING SYSTEM VALUE, which a table without one accepts as
// well); `on` and `off` (with %s for the table) surround the inserts into a table that has
// one (SQL Server: SET IDENTITY_INSERT, which a table without one refuses).
struct IdentityInsert {
    std::string clause;
    std::string on;
    std::string off;
};
IdentityInsert IdentityInsertFor(OdbcDriverKind kind);
