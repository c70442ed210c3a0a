#include "db/OdbcDriver.h"

#include "db/CServerLock.h"
#include "db/OdbcDiagnostics.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/Tokenizer.h"

#include <odbcinst.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool EndsWithSemicolon(const std::string& text) { return !text.empty() && text.back() == ';'; }

bool IsTds7Version(const char* version)
{
    return version != nullptr && (version[0] == '7' || version[0] == '8') && (version[1] == '.' || version[1] == '\0');
}

std::string MdbtoolsConnectString(const std::string&, const std::vector<ConnectAttribute>& attributes, int)
{
    const std::string driver = FindConnectAttribute(attributes, "driver").value_or("");
    // mdbtools reads values up to the first ';' and knows no braces: the path goes in plain.
    return "Driver=" + BraceConnectValue(driver) + ";DBQ=" + FindConnectAttribute(attributes, "dbq").value_or("") + ";";
}

std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A server written "host,port" (the suite's own form) as its host and port; none for any
// other value, a named instance "host\instance" among them.
std::optional<std::pair<std::string, std::string>> ServerAndPort(std::string_view server)
{
    constexpr int kHighestPort = 65535;
    const std::size_t comma = server.rfind(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = TrimBlanks(server.substr(0, comma));
    const std::string port(TrimBlanks(server.substr(comma + 1)));
    const bool digits = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (host.empty() || !digits || std::stoi(port) < 1 || std::stoi(port) > kHighestPort)
        return std::nullopt;
    return std::pair(std::string(host), port);
}

// Each value written FreeTDS's way (DriverConnectString has refused those that have none).
// Given "Server=host,port" FreeTDS puts "host" NUL "port" in the login's server name,
// which a server may refuse; the port apart is read by every server.
std::string FreetdsConnectString(const std::string&, const std::vector<ConnectAttribute>& attributes, int)
{
    const auto written = [](const std::string& value) {
        return QuoteConnectValue(value, ConnectQuoting::freetds).value_or("");
    };
    const bool portGiven = FindConnectAttribute(attributes, "port").has_value();
    std::string result;
    for (const ConnectAttribute& attribute : attributes) {
        const std::string name = Lower(attribute.name);
        const auto split = portGiven || name != "server" ? std::nullopt : ServerAndPort(attribute.value);
        // Driver= keeps its usual braces where both readers take them alike.
        if (name == "driver" && attribute.value.find('}') == std::string::npos)
            result += attribute.name + "=" + BraceConnectValue(attribute.value) + ";";
        else if (split)
            result += attribute.name + "=" + written(split->first) + ";Port=" + split->second + ";";
        else
            result += attribute.name + "=" + written(attribute.value) + ";";
    }
    // Without a pinned version FreeTDS falls back to TDS 5.0, which sends the password in
    // clear text, and against a silent server its login never times out.
    if (!IsTds7Version(FindConnectAttribute(attributes, "tds_version").value_or("").c_str()))
        result += "TDS_Version=7.4;";
    if (!FindConnectAttribute(attributes, "clientcharset"))
        result += "ClientCharset=GB18030;";
    return result;
}

std::string PsqlodbcConnectString(const std::string& connect, const std::vector<ConnectAttribute>& attributes,
                                  int queryTimeout)
{
    // Without this psqlODBC wraps every statement of a transaction in a savepoint of its
    // own; the program rolls back by itself and sets its own savepoints around batches.
    std::string result = connect + (EndsWithSemicolon(connect) ? "" : ";") + "Protocol=7.4-0;";
    // With SQL_ATTR_QUERY_TIMEOUT it sends SET statement_timeout whenever a statement's limit
    // differs from the last one's, which its own catalogue queries (without one) make happen
    // around most statements; the session's setting bounds every statement alike.
    if (queryTimeout > 0 && !FindConnectAttribute(attributes, "connsettings")) {
        const long long milliseconds = static_cast<long long>(queryTimeout) * 1000;
        result += "ConnSettings=" + BraceConnectValue("SET statement_timeout = " + std::to_string(milliseconds)) + ";";
    }
    return result;
}

std::string SqliteConnectString(const std::string& connect, const std::vector<ConnectAttribute>& attributes,
                                int queryTimeout)
{
    if (queryTimeout <= 0 || FindConnectAttribute(attributes, "timeout"))
        return connect;
    // The driver waits for a lock once when it prepares a statement and once more when it
    // runs it (measured: a DELETE on a locked file fails after twice Timeout), so each wait
    // gets half the statement's time.
    const long milliseconds = static_cast<long>(queryTimeout) * 500;
    return connect + (EndsWithSemicolon(connect) ? "" : ";") + "Timeout=" + std::to_string(milliseconds) + ";";
}

void PrepareFreetdsEnvironment()
{
    // TDSVER outranks the connection string. An operator may choose another 7.x version, but
    // never "auto" or 5.0 and below: their fallback sends the password in clear text (and an
    // "auto" login to a silent server never ends).
    if (!IsTds7Version(std::getenv("TDSVER")))
        ::setenv("TDSVER", "7.4", 1);
}

constexpr int kKeepOperatorValue = 0;

std::string Key(std::int64_t key) { return std::to_string(key); }

// pg_locks shows a 64-bit key as its high half (classid), its low half (objid) and objsubid 1.
std::string PostgresLockRow(std::int64_t key)
{
    const auto bits = static_cast<std::uint64_t>(key);
    return "locktype = 'advisory' AND classid = " + std::to_string(bits >> 32) +
           " AND objid = " + std::to_string(bits & 0xffffffffULL) + " AND objsubid = 1";
}

// Session advisory locks, on keys hashed from the locks' names.
ServerLockStatements PostgresLock()
{
    const std::string key = Key(CServerLock::kAdvisoryKey);
    return {"SELECT CASE WHEN pg_try_advisory_lock(" + key + ") THEN 0 ELSE -1 END",
            {{"0", LockAnswerMeaning::granted, "granted"},
             {"-1", LockAnswerMeaning::heldElsewhere, "another session holds it"}},
            "SELECT pg_advisory_unlock(" + key + ")",
            "SELECT COUNT(*) FROM pg_locks WHERE " + PostgresLockRow(CServerLock::kAdvisoryKey) +
                " AND pid = pg_backend_pid() AND granted",
            "1",
            "SELECT pg_advisory_xact_lock(" + Key(CServerLock::kChangesKey) + ")"};
}

// sp_getapplock's answers as SQL Server documents them; with no waiting (@LockTimeout = 0) a
// time-out means another session holds the lock. NOCOUNT keeps the answer the first result
// with columns. A lock owned by the transaction needs one open: with autocommit off the
// server opens it only at the first statement that reads or writes a table.
ServerLockStatements SqlServerLock()
{
    const std::string name = CServerLock::kName;
    return {"SET NOCOUNT ON; DECLARE @result int; EXEC @result = sp_getapplock @Resource = N'" + name +
                "', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; SELECT @result",
            {{"0", LockAnswerMeaning::granted, "granted"},
             {"1", LockAnswerMeaning::granted, "granted after a wait"},
             {"-1", LockAnswerMeaning::heldElsewhere, "the request timed out: another session holds it"},
             {"-2", LockAnswerMeaning::notGranted, "the request was cancelled"},
             {"-3", LockAnswerMeaning::notGranted, "the request was chosen as a deadlock victim"},
             {"-999", LockAnswerMeaning::notGranted, "a parameter validation or other call error"}},
            "EXEC sp_releaseapplock @Resource = N'" + name + "', @LockOwner = 'Session'",
            "SELECT APPLOCK_MODE('public', N'" + name + "', 'Session')",
            "Exclusive",
            std::string("SET NOCOUNT ON; IF @@TRANCOUNT = 0 BEGIN TRANSACTION; DECLARE @result int; "
                        "EXEC @result = sp_getapplock @Resource = N'") +
                CServerLock::kChangesName +
                "', @LockMode = 'Exclusive', @LockOwner = 'Transaction'; "
                "IF @result < 0 RAISERROR('the lock of changes was not granted', 16, 1)"};
}

// The identity columns of a table by name. The name goes in as a literal with its quotes
// doubled and is made one identifier by QUOTENAME, so whatever it holds it names one table.
// sys.columns, unlike sys.identity_columns, shows them to a login that does not own the table
// on every server tried.
std::string SqlServerIdentityColumns(const std::string& table)
{
    return "SELECT name FROM sys.columns WHERE object_id = OBJECT_ID(QUOTENAME(N'" + DoubleQuotes(table) +
           "')) AND is_identity = 1";
}

std::string SqlServerComputedColumns(const std::string& table)
{
    return "SELECT name FROM sys.columns WHERE object_id = OBJECT_ID(QUOTENAME(N'" + DoubleQuotes(table) +
           "')) AND is_computed = 1";
}

std::string PostgresGeneratedColumns(const std::string& table)
{
    return "SELECT attname FROM pg_attribute WHERE attrelid = quote_ident('" + DoubleQuotes(table) +
           "')::regclass AND attnum > 0 AND NOT attisdropped AND attgenerated <> ''";
}

// Hidden 2 and 3: virtual and stored generated columns, which SELECT * shows.
std::string SqliteGeneratedColumns(const std::string& table)
{
    return "SELECT name FROM pragma_table_xinfo('" + DoubleQuotes(table) + "') WHERE hidden IN (2, 3)";
}

// An identity insert raises the counter, but one reset (TRUNCATE) to below the values put
// back is not raised by every server alike: said outright. Ascending counters.
std::string SqlServerRaiseIdentityCounter(const std::string& table, const std::string&, const std::string& quotedColumn)
{
    // DBCC takes the new value as a constant (a variable there is refused by some servers), so
    // the statement is written out once the highest value is known.
    const std::string name = "N'" + DoubleQuotes(table) + "'";
    return "DECLARE @kept bigint = (SELECT MAX(" + quotedColumn + ") FROM " + table +
           "); DECLARE @reseed nvarchar(400) = N'DBCC CHECKIDENT (" + DoubleQuotes(table) +
           ", RESEED, ' + CAST(@kept AS nvarchar(20)) + N') WITH NO_INFOMSGS'; IF @kept IS NOT NULL AND "
           "IDENT_CURRENT(" +
           name + ") < @kept EXEC (@reseed)";
}

// The sequence's next value is last_value, or the one after it once it was called; raised
// only when that is not above the highest value kept.
std::string PostgresRaiseIdentityCounter(const std::string& table, const std::string& column,
                                         const std::string& quotedColumn)
{
    return "DO $kobalin$DECLARE s regclass := pg_get_serial_sequence('" + DoubleQuotes(table) + "', '" +
           DoubleQuotes(column) +
           "'); kept bigint; last bigint; called boolean; BEGIN IF s IS NULL THEN RETURN; END IF; "
           "SELECT MAX(" +
           quotedColumn + ") INTO kept FROM " + table +
           "; EXECUTE 'SELECT last_value, is_called FROM ' || s::text INTO last, called; "
           "IF kept > last OR (kept = last AND NOT called) THEN PERFORM setval(s, kept); END IF; END$kobalin$";
}

// The most digits a SQL Server numeric holds.
constexpr long long kMostNumericDigits = 38;

// A parameter the server turns into `type` with fractions of a second to `digits` places.
std::string CastToTime(const char* type, int digits)
{
    constexpr int kMostFractionDigits = 7;
    return std::string("CAST(? AS ") + type + "(" + std::to_string(std::clamp(digits, 0, kMostFractionDigits)) + "))";
}

// FreeTDS 1.3.17 turns no text into a datetimeoffset (22018), text into a datetime2 or a date of
// a year below 1000 as another day, and fails a numeric of 38 digits without a word: these go
// as text the server casts, numerics only where a column holds 38 digits (the cast took the
// undo of system-big.csb, whose caipu has two numeric columns, a fifth longer). A value bound
// as varchar, nvarchar or varbinary it declares of 8,000 bytes at most and cuts there: a column
// of more (max) goes as its long kind. Measured on Babelfish 4.3: every precision, offset, year
// and length then comes back as read.
std::vector<KeptValueBinding> SqlServerKeptValueBindings()
{
    constexpr int kTimestampOffset = -155;  // SQL_SS_TIMESTAMPOFFSET
    constexpr long long kMostShortBytes = 8000;
    return {{kTimestampOffset, -1, SQL_VARCHAR,
             [](long long, int digits) { return CastToTime("datetimeoffset", digits); }, true},
            {SQL_TYPE_TIMESTAMP, -1, SQL_VARCHAR, [](long long, int digits) { return CastToTime("datetime2", digits); },
             true},
            {SQL_TYPE_DATE, -1, SQL_VARCHAR, [](long long, int) { return std::string("CAST(? AS date)"); }, true},
            {SQL_NUMERIC, kMostNumericDigits - 1, SQL_VARCHAR,
             [](long long size, int digits) {
                 const long long precision = std::clamp<long long>(size, 1, kMostNumericDigits);
                 return "CAST(? AS decimal(" + std::to_string(precision) + "," +
                        std::to_string(std::clamp<long long>(digits, 0, precision)) + "))";
             },
             false},
            {SQL_VARCHAR, kMostShortBytes, SQL_LONGVARCHAR, nullptr, false},
            {SQL_WVARCHAR, kMostShortBytes / 2, SQL_WLONGVARCHAR, nullptr, false},
            {SQL_VARBINARY, kMostShortBytes, SQL_LONGVARBINARY, nullptr, false}};
}

OdbcDriver Row(OdbcDriverKind kind, std::string label, std::vector<std::string> libraryMarks)
{
    OdbcDriver row;
    row.kind = kind;
    row.label = std::move(label);
    row.libraryMarks = std::move(libraryMarks);
    return row;
}

OdbcDriver Freetds()
{
    OdbcDriver row = Row(OdbcDriverKind::freetds, "FreeTDS", {"tdsodbc"});
    row.quoting = ConnectQuoting::freetds;
    row.asciiConnectValues = true;
    row.messageCharset = "GB18030";
    row.connectString = FreetdsConnectString;
    row.prepareEnvironment = PrepareFreetdsEnvironment;
    // SQLCancel sends a TDS cancel. A T-SQL batch reports each statement as a result of its
    // own, but the server goes on after some failures (a refused key, NULL, length or check)
    // and ends the batch, or the whole transaction, after others, so the savepoint goes
    // before each batch in a call of its own; T-SQL has no release. NOCOUNT, which the lock
    // statements turn on, would hide the outcome of every statement that succeeds. Measured
    // on the migration of system-big.csb (20,073 INSERTs, Babelfish 4.3 on loopback, 3 runs,
    // min/median): one at a time 6.6/7.2 s; 16 to a call 4.3/4.5; 64 3.9/4.0; 128 3.8/3.9;
    // 256 3.9/4.0; 512 4.0/4.2; 1,024 4.1/4.4. Each batch's savepoint is a subtransaction
    // there until the end of the transaction: 256 keeps them few (20,000 at once exhausted
    // that server's shared memory).
    row.batches.statements = 256;
    // SQL Server takes a batch of up to 65,536 network packets (256 MB at FreeTDS's 4,096 bytes).
    row.batches.bytes = 256 * 1024;
    row.batches.savepoint = {"SAVE TRANSACTION %s", "ROLLBACK TRANSACTION %s", ""};
    row.batches.head = "SET NOCOUNT OFF";
    row.batches.parseOnlyOn = "SET PARSEONLY ON";
    row.batches.parseOnlyOff = "SET PARSEONLY OFF";
    // SQL Server takes at most 2,100 parameters a request (the 2,101st was refused), and
    // 1,000 rows to a VALUES; 2,097 leaves room for sp_prepexec's own three. Measured on
    // the undo of system-big.csb's rows (3 runs, min/median): one row to an INSERT 10.2/11.4 s;
    // 4 rows 4.9/5.5; 8 3.7/5.4; 12 3.7/4.7; 16 4.0/4.7; 32 4.0/4.7; 64 5.0/5.6. An array
    // of parameters (SQL_ATTR_PARAMSET_SIZE), which FreeTDS sends in one round trip as one
    // execution a row, took 3.4-3.9 s for 20,000 rows where 16 rows to an INSERT took 2.5-2.7.
    row.boundRowsPerStatement = 16;
    row.mostParameters = 2097;
    // Its SQLTables runs sp_tables, which took 350-400 ms on a session's first call on one
    // server (Babelfish 4.3; 1.5 ms on the next), where sys.tables took 18 ms: a snapshot and
    // an undo each ask on a connection of their own.
    row.tableListQuery = "SELECT name FROM sys.tables";
    // No deferred constraints. Its SNAPSHOT level would need ALLOW_SNAPSHOT_ISOLATION.
    row.consistentReadIsolation = SQL_TXN_SERIALIZABLE;
    row.keptValueBindings = SqlServerKeptValueBindings();
    row.identityInsert = {"", "SET IDENTITY_INSERT %s ON", "SET IDENTITY_INSERT %s OFF"};
    // It reports an identity column only where the server marks it so in the result's
    // metadata, which not every server does; the catalogue always knows.
    row.identityColumnsQuery = SqlServerIdentityColumns;
    row.raiseIdentityCounter = SqlServerRaiseIdentityCounter;
    row.generatedColumnsQuery = SqlServerComputedColumns;
    // A database dropped and made again under the same name has another creation date.
    row.serverIdentityQuery = "SELECT @@SERVERNAME + N' ' + CONVERT(nvarchar(30), create_date, 126) "
                              "FROM sys.databases WHERE name = DB_NAME()";
    row.serverLock = SqlServerLock();
    // Some errors end the whole transaction in the server (XACT_ABORT, and more of them on
    // some servers), and the ROLLBACK that follows then fails for want of one (error 3903,
    // which FreeTDS gives as 25000).
    row.noTransaction = {SqlState("25000"), "SELECT @@TRANCOUNT"};
    return row;
}

OdbcDriver Psqlodbc()
{
    OdbcDriver row = Row(OdbcDriverKind::psqlodbc, "psqlODBC", {"psqlodbc"});
    row.connectString = PsqlodbcConnectString;
    row.prepareEnvironment = [] { ::setenv("PGCLIENTENCODING", "GBK", kKeepOperatorValue); };
    row.timeLimit = OdbcTimeLimit::session;
    // SQLCancel sends the server a cancel request (measured). A multi-statement text goes as
    // one query, every statement's result is reported, and the server runs nothing after a
    // failure. 256 statements (about 256 KB) to a call, measured on the migration.
    row.batches = {256, 256 * 1024, {"SAVEPOINT %s", "ROLLBACK TO SAVEPOINT %s", "RELEASE SAVEPOINT %s"}, true, "",
                   "",  ""};
    // It sends each row of its own with a round trip to the server, and turns an array of
    // parameters (SQL_ATTR_PARAMSET_SIZE) into statement text with casts of its own, which
    // money (described as SQL_FLOAT) does not survive.
    row.boundRowsPerStatement = 256;
    // PostgreSQL checks deferred constraints (and constraint triggers) at COMMIT.
    row.commitChecks = "SET CONSTRAINTS ALL IMMEDIATE";
    // One snapshot of the whole database.
    row.consistentReadIsolation = SQL_TXN_REPEATABLE_READ;
    // Without it psqlODBC keeps a whole result in memory before the first row is handed out.
    row.rowByRowReadAttributes = "UseDeclareFetch=1;Fetch=1000;";
    // It shows a timestamp with time zone in the session's zone without its offset.
    row.exactValueStatements = {"SET TIME ZONE 'UTC'"};
    row.identityInsert = {"OVERRIDING SYSTEM VALUE", "", ""};
    row.raiseIdentityCounter = PostgresRaiseIdentityCounter;
    row.generatedColumnsQuery = PostgresGeneratedColumns;
    // The cluster's own number, made by initdb (every login may read it), and the database's.
    row.serverIdentityQuery = "SELECT system_identifier::text || ' ' || (SELECT oid::text FROM pg_database "
                              "WHERE datname = current_database()) FROM pg_control_system()";
    row.serverLock = PostgresLock();
    return row;
}

OdbcDriver Sqlite()
{
    OdbcDriver row = Row(OdbcDriverKind::sqlite, "SQLite ODBC", {"sqlite", "odbc"});
    row.connectString = SqliteConnectString;
    // It takes the whole connection string as a file name to create when no database is named.
    row.requiredFileAttribute = "database";
    row.timeLimit = OdbcTimeLimit::lockWait;
    // Its SQLCancel leaves a wait for a lock running. It refuses more than one statement and
    // has no round trips to save. Foreign keys stay off unless its connection string turns
    // them on, and SQLite cannot check deferred ones ahead of COMMIT. A read transaction
    // sees one state already.
    row.cancelsFromAnotherThread = false;
    row.generatedColumnsQuery = SqliteGeneratedColumns;
    return row;
}

OdbcDriver Mdbtools()
{
    OdbcDriver row = Row(OdbcDriverKind::mdbtools, "mdbtools", {"mdbodbc"});
    row.connectString = MdbtoolsConnectString;
    row.prepareEnvironment = [] {
        ::setenv("MDBICONV", "GBK", kKeepOperatorValue);
        ::setenv("MDB_JET3_CHARSET", "CP936", kKeepOperatorValue);
    };
    // It gives no record for a missing file, and never an SQLSTATE.
    row.silentConnectFailure = [](const std::vector<ConnectAttribute>& attributes) {
        return "cannot open the Access file " + FindConnectAttribute(attributes, "dbq").value_or("");
    };
    row.longVarcharIsText = false;
    // Its SQLCancel does nothing.
    row.timeLimit = OdbcTimeLimit::nothingToWaitFor;
    row.cancelsFromAnotherThread = false;
    return row;
}

// A driver not known gets the connection string as written and the ODBC standard's ways.
OdbcDriver Unknown() { return Row(OdbcDriverKind::unknown, "ODBC driver", {}); }

const std::vector<OdbcDriver>& DriverTable()
{
    static const std::vector<OdbcDriver> rows = {Freetds(), Psqlodbc(), Sqlite(), Mdbtools(), Unknown()};
    return rows;
}

}  // namespace

const OdbcDriver& DriverOf(OdbcDriverKind kind)
{
    for (const OdbcDriver& row : DriverTable()) {
        if (row.kind == kind)
            return row;
    }
    throw std::logic_error("no row in the driver table for a driver kind");
}

void UseInstallationRegistration(const std::string& dir)
{
    const char* configured = std::getenv("ODBCSYSINI");
    if (configured != nullptr && *configured != '\0')
        return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / "odbcinst.ini", error))
        return;
    ::setenv("ODBCSYSINI", dir.c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
}

std::string RegisteredDriverLibrary(const std::string& driverName)
{
    if (driverName.empty())
        return {};
    std::array<char, 4096> library{};
    const int length = SQLGetPrivateProfileString(driverName.c_str(), "Driver", "", library.data(),
                                                  static_cast<int>(library.size()), "odbcinst.ini");
    return length > 0 ? std::string(library.data()) : std::string();
}

OdbcDriverKind DriverKindOfLibrary(std::string_view library)
{
    const std::string file = Lower(std::filesystem::path(library).filename().string());
    for (const OdbcDriver& row : DriverTable()) {
        const auto inFile = [&](const std::string& mark) { return file.find(mark) != std::string::npos; };
        if (!row.libraryMarks.empty() && std::all_of(row.libraryMarks.begin(), row.libraryMarks.end(), inFile))
            return row.kind;
    }
    return OdbcDriverKind::unknown;
}

OdbcDriverKind DriverKindOf(const std::vector<ConnectAttribute>& attributes)
{
    const std::string driver = FindConnectAttribute(attributes, "driver").value_or("");
    const std::string library = RegisteredDriverLibrary(driver);
    return DriverKindOfLibrary(library.empty() ? driver : library);
}

std::string DriverConnectString(const std::string& connect, OdbcDriverKind kind, int queryTimeout)
{
    const OdbcDriver& driver = DriverOf(kind);
    const std::vector<ConnectAttribute> attributes = ParseConnectString(connect);
    for (const ConnectAttribute& attribute : attributes) {
        if (const std::optional<std::string> refused = UncarriedValueText(attribute, driver))
            throw LayerError(*refused, "08001", {driver.label, {}, {}});
    }
    return driver.connectString != nullptr ? driver.connectString(connect, attributes, queryTimeout) : connect;
}

std::optional<std::string> UncarriedValueText(const ConnectAttribute& attribute, const OdbcDriver& driver)
{
    const bool ascii = std::all_of(attribute.value.begin(), attribute.value.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool asciiRefused = driver.asciiConnectValues && !ascii;
    if (!asciiRefused && QuoteConnectValue(attribute.value, driver.quoting))
        return std::nullopt;
    // The settings by the names the server's connection string gives them.
    constexpr std::pair<std::string_view, Msg> kSettings[] = {{"server", Msg::settingServer},
                                                              {"database", Msg::settingDatabase},
                                                              {"uid", Msg::settingUser},
                                                              {"pwd", Msg::settingPassword},
                                                              {"password", Msg::settingPassword}};
    const std::string name = Lower(attribute.name);
    const auto setting = std::find_if(std::begin(kSettings), std::end(kSettings),
                                      [&](const auto& entry) { return entry.first == name; });
    const std::string what = setting != std::end(kSettings) ? MsgText(setting->second) : attribute.name;
    return FormatText(MsgText(asciiRefused ? Msg::notAsciiForDriver : Msg::notCarried).c_str(), what.c_str(),
                      driver.label.c_str());
}

bool IsCharacterSqlType(int sqlType, const OdbcDriver& driver)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    case SQL_LONGVARCHAR:
        return driver.longVarcharIsText;
    default:
        return false;
    }
}

std::string IsolationName(unsigned long isolation)
{
    switch (isolation) {
    case 0:
        return {};
    case SQL_TXN_READ_UNCOMMITTED:
        return "READ UNCOMMITTED";
    case SQL_TXN_READ_COMMITTED:
        return "READ COMMITTED";
    case SQL_TXN_REPEATABLE_READ:
        return "REPEATABLE READ";
    case SQL_TXN_SERIALIZABLE:
        return "SERIALIZABLE";
    default:
        return "level " + std::to_string(isolation);
    }
}

void PrepareDriverEnvironment(OdbcDriverKind kind)
{
    if (const auto prepare = DriverOf(kind).prepareEnvironment; prepare != nullptr)
        prepare();
}

void PrepareOdbcDrivers(const std::string& programDir)
{
    std::setlocale(LC_MESSAGES, "C");
    UseInstallationRegistration(programDir);
    for (const OdbcDriver& row : DriverTable())
        PrepareDriverEnvironment(row.kind);
}
