/*
 * Describes the database under test as one TestDbRow: its SQL texts, the words and states of its
 * errors, what it can do, and functions that take locks or alter settings. TestDb() picks the row
 * by KOBALIN_TEST_DB on its first call and keeps it for the life of the process. RowOf runs just
 * the builder of that name; for a TDS server this may connect first, to learn whether
 * SqlServer()'s row must be changed by AsBabelfish. The texts hold marks such as {table}, {id} or
 * {k}, which SqlFor fills before they are run.
 */
#include "common/TestDbTable.h"

#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "common/TestServers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// The run's lock as pg_locks shows it (docs/odbc.md), on this database only: other tests
// take the same key in databases of their own.
const char* const kPostgresRunLockRows = "FROM pg_locks WHERE locktype='advisory' AND classid=2558022438 AND "
                                         "objid=2075451776 AND objsubid=1 AND granted AND database=(SELECT oid FROM "
                                         "pg_database WHERE datname=current_database())";

// Counts trigger firings in the session setting fault.counted and raises an error when the count
// reaches k. A setting that is missing (NULL) or empty starts at 0, so the first firing counts 1:
// k = 3 fails the third statement, and the initial k = 0 never matches. The count belongs to one
// session, so it has to be reset on the connection whose statements are counted.
std::vector<std::string> PostgresFaultSetup()
{
    return {"DROP TABLE IF EXISTS fault_ctl", "CREATE TABLE fault_ctl (k integer NOT NULL)",
            "INSERT INTO fault_ctl(k) VALUES(0)",
            "CREATE OR REPLACE FUNCTION fault_count() RETURNS trigger LANGUAGE plpgsql AS $$"
            "DECLARE counted integer := coalesce(nullif(current_setting('fault.counted', true), ''), '0')::integer + 1; "
            "BEGIN PERFORM set_config('fault.counted', counted::text, false); "
            "IF counted = (SELECT k FROM fault_ctl) THEN RAISE EXCEPTION 'injected fault'; END IF; "
            "RETURN NULL; END$$"};
}

TestDbRow Postgresql()
{
    TestDbRow row;
    row.name = "postgresql";
    row.socketDirectory = true;
    row.driver = OdbcDriverKind::psqlodbc;
    row.settingsFor = PostgresSettings;
    row.ensureDatabase = EnsurePostgresDatabase;
    // A trailing slash names the same socket directory with a different string.
    row.otherSpelling = [](const ConnectionSettings& settings, const TempDir&) {
        ConnectionSettings other = settings;
        other.server += "/";
        return other;
    };
    // A path inside the test's own directory, where no server has put a socket.
    row.unreachable = [](const ConnectionSettings& settings, const TempDir& dir) {
        ConnectionSettings unreachable = settings;
        unreachable.server = dir.file("nobody-listens");
        return unreachable;
    };
    // The questions below ask about current_database(), so they must be put from a connection to
    // the tested database itself.
    row.watcher = [](const ConnectionSettings& settings) { return settings; };
    row.hasServer = true;
    row.hasServerLock = true;
    row.deferredConstraints = true;
    // The trigger is deferred, so the INSERT itself succeeds and the error comes only at COMMIT.
    // The function can be replaced and serves several tables, but the trigger can be created only
    // once on each table.
    row.refuseAtCommit = {"CREATE OR REPLACE FUNCTION kobalin_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$BEGIN RAISE EXCEPTION 'refused at commit'; END$$",
                          "CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON {table} DEFERRABLE INITIALLY "
                          "DEFERRED FOR EACH ROW EXECUTE FUNCTION kobalin_refuse()"};
    // After an error PostgreSQL rejects further statements of the transaction until it is rolled
    // back, or rolled back to a savepoint.
    row.failedStatementEndsTransaction = true;
    row.readersWaitForALock = true;
    row.showsLockWaits = true;
    row.cancelsLockWait = true;
    row.snapshotLetsWritersThrough = true;
    row.canFreezeBackend = true;
    row.canEndSessions = true;
    row.dropsIdleSessions = true;
    // A time limit and a cancel both give state 57014, so only the words tell them apart:
    // "statement timeout" here, "user request" in cancelledWords.
    row.lockTimeOutWords = "statement timeout";
    row.lockTimeOutState = "57014";
    row.lockTimeOutIsStopped = true;
    row.cancelledWords = "canceling statement due to user request";
    row.wrongPasswordWords = "password authentication failed";
    row.cancelledState = "57014";
    row.duplicateKey = {{"State:23505", "duplicate key"}};
    row.rejectedValue = {{"State:22P02", "invalid input syntax"}};
    row.missingTable = {{"State:42P01", "kdb_missing"}};
    // ACCESS EXCLUSIVE conflicts even with a plain SELECT. LOCK TABLE needs an open transaction
    // and holds until that ends, so the caller must have one on `db`.
    row.lockEverything = [](CDatabase& db, const std::string& table) {
        db.ExecuteSQL("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE");
    };
    // EXCLUSIVE keeps out every change but lets a plain SELECT through.
    row.lockChanges = [](CDatabase& db, const std::string& table) {
        db.ExecuteSQL("LOCK TABLE " + table + " IN EXCLUSIVE MODE");
    };
    // Gives a row for each session waiting for the table, and none when nobody waits. The regclass
    // cast fails if the table does not exist.
    row.lockWaits = "SELECT 1 FROM pg_locks WHERE NOT granted AND relation = '{table}'::regclass AND database = "
                    "(SELECT oid FROM pg_database WHERE datname = current_database())";
    // The asking session is left out, otherwise the count could never reach 0.
    row.otherSessions = "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                        "AND pid <> pg_backend_pid()";
    // The trailing % also takes in "idle in transaction (aborted)", a session whose transaction
    // has failed but is not yet rolled back.
    row.otherSessionsInTransaction = "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                     "AND pid <> pg_backend_pid() AND state LIKE 'idle in transaction%'";
    row.ownSession = "SELECT pg_backend_pid()";
    row.endSession = "SELECT pg_terminate_backend({id})";
    row.sessionCount = "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = {id}";
    row.runLockHolders = std::string("SELECT COUNT(*) ") + kPostgresRunLockRows;
    row.runLockSession = std::string("SELECT pid ") + kPostgresRunLockRows;
    // pg_locks shows a single 64-bit key as two unsigned halves with objsubid 1. This one plus
    // 2^64 is 10986622715719639424, that is 2558022438 * 2^32 + 2075451776: the classid and objid
    // in kPostgresRunLockRows. A change of the key must change both halves there and in
    // runLockHeld. The lock belongs to the session and outlasts a commit.
    row.takeRunLock = "SELECT pg_advisory_lock(-7460121357989912192)";
    row.runLockHeld = "SELECT COUNT(*) FROM pg_locks WHERE locktype='advisory' AND classid=2558022438 AND "
                      "objid=2075451776 AND objsubid=1 AND database=(SELECT oid FROM pg_database WHERE "
                      "datname=current_database())";
    row.changesLockHeld = "SELECT COUNT(*) FROM pg_locks WHERE locktype='advisory' AND classid=1601207859 AND "
                          "objid=2851993783 AND objsubid=1 AND granted AND "
                          "database=(SELECT oid FROM pg_database WHERE datname=current_database())";
    // Split like the run lock's key: 1601207859 * 2^32 + 2851993783, the classid and objid in
    // changesLockHeld and changesLockWaits. Being a transaction lock, it goes at commit or
    // rollback and has no unlock call.
    row.takeChangesLock = "SELECT pg_advisory_xact_lock(6877135391355173047)";
    row.changesLockWaits = "SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND classid = 1601207859 AND objid = "
                           "2851993783 AND NOT granted AND database = (SELECT oid FROM pg_database WHERE datname = "
                           "current_database())";
    row.tableLocks = "SELECT 1 FROM pg_locks WHERE relation = '{table}'::regclass AND database = (SELECT oid FROM "
                     "pg_database WHERE datname = current_database())";
    row.allTables = "SELECT table_schema || '.' || table_name FROM information_schema.tables "
                    "WHERE table_schema NOT IN ('pg_catalog', 'information_schema')";
    // Rows 1 to 4 are good; the fifth divides 1 by 5 - 5 = 0.
    row.failsAtTheFifthRow = "SELECT CASE WHEN x = 5 THEN 1 / (x - 5) ELSE x END FROM generate_series(1, 10) AS g(x)";
    // Makes the driver read through a cursor, two rows at a time. Rows 1-2 and 3-4 then arrive
    // before the error at row 5, which would otherwise fail the whole query when it is executed.
    row.rowByRowAttributes = "UseDeclareFetch=1;Fetch=2;";
    row.utf8HexOfText = "encode(convert_to(CAST({column} AS text),'UTF8'),'hex')";
    // The values are positional, so their order must stay that of the structure's members and the
    // same in every row. PostgreSQL keeps money as a 64-bit count of hundredths (with two
    // decimals), so the two amounts are its limits: -2^63 and 2^63 - 1 hundredths. The GBK
    // function turns bytes in hex into text: "d6d0" gives one Chinese character.
    row.kinds = {"money",
                 "timestamp(6)",
                 "timestamptz",
                 "boolean",
                 "bytea",
                 "text",
                 "k_id integer GENERATED ALWAYS AS IDENTITY",
                 [](const std::string& hex) { return "convert_from('\\x" + hex + "'::bytea, 'GBK')"; },
                 [](const std::string& hex) { return "'\\x" + hex + "'::bytea"; },
                 [](const std::string& text, int times) { return "repeat(" + text + ", " + std::to_string(times) + ")"; },
                 "'-92233720368547758.08'",
                 "'92233720368547758.07'",
                 "'2024-03-15 12:45:30.5+02'",
                 "true",
                 "false"};
    // These triggers fire once for each statement, however many rows it touches, even none.
    // Trigger names belong to their table in PostgreSQL, so fault_k can serve every table.
    row.faults = {PostgresFaultSetup(),
                  {"DROP TRIGGER IF EXISTS fault_k ON {table}",
                   "CREATE TRIGGER fault_k BEFORE INSERT OR DELETE ON {table} FOR EACH STATEMENT EXECUTE FUNCTION "
                   "fault_count()"},
                  "UPDATE fault_ctl SET k={k}",
                  "SET fault.counted TO '0'",
                  true};
    // Notes the transaction id of each change, so that a test can see which tables were changed in
    // one transaction. A DELETE leaves one line even if the table was empty, while an INSERT
    // leaves one for each row: three rows, three lines. The triggers are not dropped first, so
    // they can be put on a table only once.
    row.transactionLog = {{"DROP TABLE IF EXISTS seedlog", "CREATE TABLE seedlog (tablename varchar(30), txid bigint)",
                           "CREATE OR REPLACE FUNCTION seedlog_note() RETURNS trigger AS $$ BEGIN "
                           "INSERT INTO seedlog VALUES (TG_TABLE_NAME, txid_current()); RETURN NULL; END $$ "
                           "LANGUAGE plpgsql"},
                          {"CREATE TRIGGER seedlog_delete AFTER DELETE ON {table} FOR EACH STATEMENT EXECUTE "
                           "FUNCTION seedlog_note()",
                           "CREATE TRIGGER seedlog_insert AFTER INSERT ON {table} FOR EACH ROW EXECUTE FUNCTION "
                           "seedlog_note()"}};
    return row;
}

TestDbRow Sqlite()
{
    TestDbRow row;
    row.name = "sqlite";
    row.driver = OdbcDriverKind::sqlite;
    row.settingsFor = SqliteSettings;
    // The added "./" changes the string but not the file it leads to.
    row.otherSpelling = [](const ConnectionSettings& settings, const TempDir& dir) {
        ConnectionSettings other = settings;
        other.database = dir.file("./server.db");
        return other;
    };
    // SQLite creates a missing file but not the directories above it, so opening this one fails.
    row.unreachable = [](const ConnectionSettings& settings, const TempDir& dir) {
        ConnectionSettings unreachable = settings;
        unreachable.database = dir.file("no/such/dir/server.db");
        return unreachable;
    };
    row.watcher = [](const ConnectionSettings& settings) { return settings; };
    // True although no server runs: it says that there is a database the jobs can write to.
    row.hasServer = true;
    row.isFile = true;
    row.lockTimeOutWords = "database is locked";
    row.lockTimeOutState = "HY000";
    // SQLite errors share the state HY000, so the native code tells them apart: 19 a constraint,
    // 20 a type mismatch, 1 a general error. The comma after "Native:1" ends the number, as 1 is
    // also how 19 begins.
    row.duplicateKey = {{"State:HY000,Native:19", "UNIQUE constraint failed"}};
    row.rejectedValue = {{"State:HY000,Native:20", "datatype mismatch"}};
    row.missingTable = {{"State:HY000,Native:1,", "kdb_missing"}};
    // A write transaction: it keeps every other writer out of the whole file, and lets readers in.
    const auto writeLock = [](CDatabase& db, const std::string& table) {
        // Deletes nothing, yet makes the connection a writer. The table only completes the
        // statement, as the lock is on the file. Without an open transaction the lock would be
        // gone as soon as the statement ends.
        db.ExecuteSQL("DELETE FROM " + table + " WHERE 1=0");
    };
    row.lockEverything = writeLock;
    row.lockChanges = writeLock;
    row.allTables = "SELECT name FROM sqlite_master WHERE type = 'table'";
    // Division by zero gives NULL in SQLite, not an error, so the fifth row overflows instead: the
    // lowest 64-bit integer has no positive counterpart for abs(). It is written as
    // -9223372036854775807 - 1 because 9223372036854775808 on its own does not fit an integer and
    // would be read as a real.
    row.failsAtTheFifthRow = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10) "
                             "SELECT CASE WHEN x = 5 THEN abs(-9223372036854775807 - 1) ELSE x END FROM c";
    // Has the driver step through the rows as they are fetched instead of reading the whole result
    // beforehand, so the error comes after four good rows.
    row.rowByRowAttributes = "StepAPI=1;";
    // The empty entry stands where the other databases define an identity column.
    row.kinds = {"decimal(19,4)",
                 "timestamp",
                 "timestamp",
                 "boolean",
                 "blob",
                 "text",
                 "",
                 [](const std::string& hex) { return "CAST(X'" + hex + "' AS TEXT)"; },
                 [](const std::string& hex) { return "X'" + hex + "'"; },
                 [](const std::string& text, int times) {
                     // SQLite has no repeat function of long standing, so one is built from zero
                     // bytes: 3 times 'ab' is hex "000000" with each "00" replaced, giving
                     // "ababab".
                     return "replace(hex(zeroblob(" + std::to_string(times) + ")), '00', " + text + ")";
                 },
                 "'12345678901.2345'",
                 "'-0.0001'",
                 "'2024-03-15 12:45:30.5'",
                 "1",
                 "0"};
    // SQLite triggers fire for each row, so a DELETE of an empty table counts nothing. With k = 2
    // the first row makes n 1 and the second makes it 2 and aborts. ABORT takes back all that its
    // statement did, the count included. A trigger here covers one event and its name is unique in
    // the whole database, hence two for each table with the table in the name.
    row.faults = {{"DROP TABLE IF EXISTS fault_ctl", "CREATE TABLE fault_ctl (k integer NOT NULL, n integer NOT NULL)",
                   "INSERT INTO fault_ctl(k,n) VALUES(0,0)"},
                  {"DROP TRIGGER IF EXISTS fault_INSERT_{table}",
                   "CREATE TRIGGER fault_INSERT_{table} BEFORE INSERT ON {table} WHEN (SELECT k FROM fault_ctl) > 0 "
                   "BEGIN UPDATE fault_ctl SET n = n + 1; SELECT RAISE(ABORT, 'injected fault') FROM fault_ctl WHERE "
                   "n = k; END",
                   "DROP TRIGGER IF EXISTS fault_DELETE_{table}",
                   "CREATE TRIGGER fault_DELETE_{table} BEFORE DELETE ON {table} WHEN (SELECT k FROM fault_ctl) > 0 "
                   "BEGIN UPDATE fault_ctl SET n = n + 1; SELECT RAISE(ABORT, 'injected fault') FROM fault_ctl WHERE "
                   "n = k; END"},
                  "UPDATE fault_ctl SET k={k}, n=0",
                  "",
                  false};
    return row;
}

// The first column of a table, for a statement that must name one.
std::string FirstColumn(CDatabase& db, const std::string& table)
{
    // Takes the lowest column_id rather than 1, since ids keep their gaps when columns are
    // dropped. An unknown table gives an empty string.
    const auto rows = QueryRows(db, "SELECT name FROM sys.columns WHERE object_id = OBJECT_ID('" + table +
                                        "') AND column_id = (SELECT MIN(column_id) FROM sys.columns WHERE object_id "
                                        "= OBJECT_ID('" + table + "'))");
    return rows.empty() ? std::string() : rows.front().front().value_or("");
}

// SQL Server as its documentation describes it. The TDS server tried here differs in places
// (AsBabelfish); what only SQL Server itself would show is not verified here.
TestDbRow SqlServer()
{
    TestDbRow row;
    row.name = "sqlserver";
    // TdsServer connects only when all of these are set.
    row.needs = {"KOBALIN_TEST_TDS_SERVER", "KOBALIN_TEST_TDS_ADMIN_USER", "KOBALIN_TEST_TDS_ADMIN_PASSWORD"};
    row.driver = OdbcDriverKind::freetds;
    row.settingsFor = SqlServerSettings;
    row.ensureDatabase = EnsureSqlServerDatabase;
    // Its names of databases are not case-sensitive.
    row.otherSpelling = [](const ConnectionSettings& settings, const TempDir&) {
        ConnectionSettings other = settings;
        std::transform(other.database.begin(), other.database.end(), other.database.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return other;
    };
    // Nothing listens on port 1 of the loopback address.
    row.unreachable = [](const ConnectionSettings& settings, const TempDir&) {
        ConnectionSettings unreachable = settings;
        unreachable.server = "127.0.0.1,1";
        return unreachable;
    };
    // Only a login with VIEW SERVER STATE sees other sessions, and only ALTER ANY CONNECTION
    // ends them: the administrator's.
    row.watcher = [](const ConnectionSettings&) { return SqlServerAdmin(); };
    row.hasServer = true;
    row.hasServerLock = true;
    row.readersWaitForALock = true;
    row.showsLockWaits = true;
    row.cancelsLockWait = true;
    row.canEndSessions = true;
    // FreeTDS's own words when the time limit ends a statement.
    row.lockTimeOutWords = "Timeout expired";
    // The driver's own states: HYT00 for an expired time limit and HY008 for a cancel, so here the
    // state alone tells the two apart.
    row.lockTimeOutState = "HYT00";
    row.lockTimeOutIsStopped = true;
    row.cancelledWords = "Operation canceled";
    row.wrongPasswordWords = "Login failed for user";
    row.cancelledState = "HY008";
    // The native codes are SQL Server's error numbers: 2627 a violated unique or primary key, 245
    // a failed conversion, 208 an unknown object.
    row.duplicateKey = {{"State:23000,Native:2627", "duplicate key"}};
    row.rejectedValue = {{"State:22018,Native:245", "Conversion failed"}};
    row.missingTable = {{"State:42S02,Native:208", "kdb_missing"}};
    // A whole table's lock, held to the end of the transaction: exclusive, or shared (which
    // lets readers through and keeps every change out).
    row.lockEverything = [](CDatabase& db, const std::string& table) {
        // The lock comes from a SELECT, so it goes through QueryRows, which reads the result to
        // its end and leaves the connection free for the next statement. The caller must have a
        // transaction open, or the lock ends with the SELECT.
        QueryRows(db, "SELECT COUNT(*) FROM " + table + " WITH (TABLOCKX, HOLDLOCK)");
    };
    row.lockChanges = [](CDatabase& db, const std::string& table) {
        QueryRows(db, "SELECT COUNT(*) FROM " + table + " WITH (TABLOCK, HOLDLOCK)");
    };
    // A session blocked by another one's lock (sysprocesses does not say on which table).
    row.lockWaits = "SELECT 1 FROM sys.sysprocesses WHERE dbid = DB_ID('{db}') AND blocked <> 0 AND lastwaittype "
                    "LIKE 'LCK%'";
    row.changesLockWaits = row.lockWaits;
    // Names the database through {db} instead of the current one, because the administrator's
    // connection that asks may be in another.
    row.otherSessions = "SELECT COUNT(*) FROM sys.dm_exec_sessions WHERE database_id = DB_ID('{db}') "
                        "AND session_id <> @@SPID";
    row.otherSessionsInTransaction = "SELECT COUNT(*) FROM sys.dm_exec_sessions WHERE database_id = DB_ID('{db}') "
                                     "AND session_id <> @@SPID AND open_transaction_count > 0";
    row.ownSession = "SELECT @@SPID";
    row.endSession = "KILL {id}";
    row.sessionCount = "SELECT COUNT(*) FROM sys.dm_exec_sessions WHERE session_id = {id}";
    // APPLOCK_TEST gives 1 when the lock could be granted and 0 when it could not, so 1 minus that
    // is 1 while another session holds it. The holder itself would be granted it again, so the
    // question must come from a different session, in the same database.
    row.runLockHolders = "SELECT 1 - APPLOCK_TEST('public', N'kobalin initialise data', 'Exclusive', 'Session')";
    row.runLockSession = "SELECT request_session_id FROM sys.dm_tran_locks WHERE resource_type = 'APPLICATION' AND "
                         "request_owner_type = 'SESSION' AND request_mode = 'X' AND resource_database_id = DB_ID('{db}')";
    // sp_getapplock tells of failure by a negative return value, which the last SELECT hands to
    // the caller. NOCOUNT keeps row counts from arriving ahead of that result.
    row.takeRunLock = "SET NOCOUNT ON; DECLARE @result int; EXEC @result = sp_getapplock @Resource = N'kobalin "
                      "initialise data', @LockMode = 'Exclusive', @LockOwner = 'Session'; SELECT @result";
    // APPLOCK_MODE looks at the calling session's own locks, so this gives 1 only on the
    // connection that holds the lock.
    row.runLockHeld = "SELECT CASE WHEN APPLOCK_MODE('public', N'kobalin initialise data', 'Session') = 'Exclusive' "
                      "THEN 1 ELSE 0 END";
    row.changesLockHeld = "SELECT CASE WHEN APPLOCK_MODE('public', N'kobalin initialise data: changes', "
                          "'Transaction') = 'Exclusive' THEN 1 ELSE 0 END";
    // A lock owned by a transaction is refused when none is open, so one is begun if @@TRANCOUNT
    // is 0. It goes when the transaction ends.
    row.takeChangesLock = "SET NOCOUNT ON; IF @@TRANCOUNT = 0 BEGIN TRANSACTION; DECLARE @result int; EXEC @result = "
                          "sp_getapplock @Resource = N'kobalin initialise data: changes', @LockMode = 'Exclusive', "
                          "@LockOwner = 'Transaction'; SELECT @result";
    row.allTables = "SELECT table_schema + '.' + table_name FROM information_schema.tables "
                    "WHERE table_type = 'BASE TABLE'";
    row.failsAtTheFifthRow = "WITH c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10) "
                             "SELECT CASE WHEN x = 5 THEN 1 / (x - 5) ELSE x END FROM c";
    // Money has four decimals here, so the two limits are -2^63 and 2^63 - 1 ten-thousandths.
    // Bytes cast to varchar are read in the code page of the database, with no encoding named as
    // PostgreSQL's function does.
    row.kinds = {"money",
                 "datetime2(6)",
                 "datetimeoffset(6)",
                 "bit",
                 "varbinary(max)",
                 "varchar(max)",
                 "k_id integer IDENTITY(1,1) NOT NULL",
                 [](const std::string& hex) { return "CAST(0x" + hex + " AS varchar(max))"; },
                 [](const std::string& hex) { return "0x" + hex; },
                 [](const std::string& text, int times) {
                     // Without the cast to varchar(max), REPLICATE cuts its result at 8000 bytes.
                     return "REPLICATE(CAST(" + text + " AS varchar(max)), " + std::to_string(times) + ")";
                 },
                 "'-922337203685477.5808'",
                 "'922337203685477.5807'",
                 "'2024-03-15 12:45:30.5 +02:00'",
                 "1",
                 "0"};
    // A statement trigger counts in fault_ctl; what a rollback undoes there it undoes too.
    row.faults = {{"DROP TABLE IF EXISTS fault_ctl", "CREATE TABLE fault_ctl (k integer NOT NULL, n integer NOT NULL)",
                   "INSERT INTO fault_ctl(k,n) VALUES(0,0)"},
                  {"DROP TRIGGER IF EXISTS fault_k_{table}",
                   "CREATE TRIGGER fault_k_{table} ON {table} FOR INSERT, DELETE AS BEGIN SET NOCOUNT ON; "
                   "IF (SELECT k FROM fault_ctl) > 0 BEGIN UPDATE fault_ctl SET n = n + 1; "
                   "IF EXISTS (SELECT 1 FROM fault_ctl WHERE n = k) THROW 50000, 'injected fault', 1; END END"},
                  "UPDATE fault_ctl SET k={k}, n=0",
                  "",
                  false};
    return row;
}

// Where the TDS server tried, Babelfish for PostgreSQL 4.3 (SQL Server's protocol and T-SQL
// over PostgreSQL), differs from SQL Server: seen here.
TestDbRow AsBabelfish(TestDbRow row)
{
    // It reads a cancel only between requests: a statement that waits for a lock goes on
    // waiting after a cancel or its time limit (and is carried out once the lock is given
    // back), and FreeTDS gives the connection up when no answer to its cancel comes.
    row.cancelsLockWait = false;
    row.endsATimedOutWait = false;
    // DROP TABLE IF EXISTS finds its catalogue view sys.tables before the table `tables`
    // ("\"tables\" is not a table"); named with its schema, the table is found.
    row.dropTableIfExists = "DROP TABLE IF EXISTS dbo.{table}";
    row.ensureDatabase = EnsureBabelfishDatabase;
    // Its unqualified names reach the sys schema too: a missing table `tables` is sys.tables.
    row.catalogueViewsShadowMissingTables = true;
    // A PostgreSQL error that T-SQL would leave to the statement ends the transaction.
    row.errorsEndTransaction = true;
    // PostgreSQL's words, with states of its own.
    row.duplicateKey = {{"State:23000,", "duplicate key value"}};
    // A rejected value and a missing table share the state 42000 here, so only the words tell them
    // apart.
    row.rejectedValue = {{"State:42000,", "invalid input syntax"}};
    row.missingTable = {{"State:42000,", "kdb_missing"}};
    // It ignores table hints. A change of a table's definition holds it against every use
    // until the transaction ends; building an index holds it against changes only.
    row.lockEverything = [](CDatabase& db, const std::string& table) {
        // The caller has to roll this back: a commit would leave the column behind, and the next
        // call would fail on its name.
        db.ExecuteSQL("ALTER TABLE " + table + " ADD kt_lock_holder integer NULL");
    };
    row.lockChanges = [](CDatabase& db, const std::string& table) {
        // An index must name a column, and any will do for the lock, so the first is taken. Like
        // the added column, the index is meant to go with a rollback.
        db.ExecuteSQL("CREATE INDEX kt_lock_holder ON " + table + " (" + FirstColumn(db, table) + ")");
    };
    // Its sysprocesses names PostgreSQL's wait ("Lock") and marks as blocked every session
    // that shares a lock with another; the wait tells.
    row.lockWaits = "SELECT 1 FROM sys.sysprocesses WHERE dbid = DB_ID('{db}') AND blocked <> 0 AND lastwaittype "
                    "LIKE 'Lock%'";
    // Assigned again because SqlServer() copied the earlier text; changing lockWaits alone would
    // leave this one looking for LCK%.
    row.changesLockWaits = row.lockWaits;
    // No sys.dm_tran_locks: its application locks are PostgreSQL advisory locks (objsubid 2),
    // which T-SQL can read there; a run's lock is the one a session in no transaction holds.
    row.runLockSession = "SELECT l.pid FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_stat_activity a ON a.pid = "
                         "l.pid JOIN sys.sysprocesses p ON p.spid = l.pid WHERE l.locktype = 'advisory' AND "
                         "l.objsubid = 2 AND l.granted = 'true' AND a.state = 'idle' AND p.dbid = DB_ID('{db}')";
    return row;
}

// The TDS server that the environment names, as the administrator sees it.
TestDbRow TdsServer()
{
    const TestDbRow row = SqlServer();
    // With a variable missing there is nothing to connect to, so the plain SQL Server row is
    // returned, and MissingNeeds can still name what it lacks.
    if (!MissingNeeds(row).empty())
        return row;
    try {
        // SQL Server gives NULL for a property it does not know, Babelfish gives 1. This runs
        // while TestDb()'s static row is being made, so nothing called from here may call
        // TestDb(): entering that initialisation again is undefined behaviour.
        const auto babelfish = QueryRows(SqlServerAdmin(), "SELECT CAST(SERVERPROPERTY('babelfish') AS int)");
        return babelfish.front().front() == std::optional<std::string>("1") ? AsBabelfish(row) : row;
    } catch (const CDBException& e) {
        std::fprintf(stderr, "cannot reach the TDS server %s: %s\n", SqlServerAdmin().server.c_str(),
                     e.m_strError.c_str());
        // Ends the whole test program, since without an answer it is not known which of the two
        // rows is right.
        std::exit(1);
    }
}

// Does not set hasServer, but gives settingsFor a function, so that a test can still ask for
// settings.
TestDbRow NoDatabase()
{
    TestDbRow row;
    row.name = "none";
    row.settingsFor = SqliteSettings;
    return row;
}

// The row of the database `name`, made once it is asked for.
TestDbRow RowOf(const std::string& name)
{
    const struct {
        const char* name;
        // Functions rather than finished rows, so that a run on SQLite, say, never tries to reach
        // a TDS server.
        TestDbRow (*row)();
    } rows[] = {{"none", NoDatabase}, {"sqlite", Sqlite}, {"postgresql", Postgresql}, {"sqlserver", TdsServer}};
    for (const auto& row : rows) {
        if (row.name == name)
            return row.row();
    }
    std::fprintf(stderr, "KOBALIN_TEST_DB=%s names no test database\n", name.c_str());
    // Status 2 marks an unknown name, apart from the 1 of a server that cannot be reached.
    std::exit(2);
}

}  // namespace

const TestDbRow& TestDb()
{
    const char* value = std::getenv("KOBALIN_TEST_DB");
    // Made once, on the first call; a later change of the variable has no effect. An empty value
    // counts as unset and gives "none".
    static const TestDbRow row = RowOf(value != nullptr && *value != '\0' ? value : "none");
    return row;
}

std::vector<std::string> MissingNeeds(const TestDbRow& row)
{
    std::vector<std::string> missing;
    for (const std::string& name : row.needs) {
        const char* value = std::getenv(name.c_str());
        // A variable that is set but empty counts as missing too.
        if (value == nullptr || *value == '\0')
            missing.push_back(name);
    }
    return missing;
}

std::string SqlFor(std::string sql, const std::map<std::string, std::string>& values)
{
    for (const auto& [name, value] : values) {
        const std::string mark = "{" + name + "}";
        // Replaces every occurrence: "KILL {id}" with id 57 gives "KILL 57". The search goes on
        // behind the inserted value, so a value that contains its own mark cannot loop for ever.
        // Marks with no value given stay as they are.
        for (std::size_t at = 0; (at = sql.find(mark, at)) != std::string::npos; at += value.size())
            sql.replace(at, mark.size(), value);
    }
    return sql;
}
