#include "db/OdbcDriver.h"

#include <odbcinst.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>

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

std::string MdbtoolsConnectString(const std::vector<ConnectAttribute>& attributes)
{
    const std::string driver = FindConnectAttribute(attributes, "driver").value_or("");
    // mdbtools reads values up to the first ';' and knows no braces: the path goes in plain.
    return "Driver=" + BraceConnectValue(driver) + ";DBQ=" + FindConnectAttribute(attributes, "dbq").value_or("") +
           ";";
}

std::string FreetdsConnectString(const std::string& connect, const std::vector<ConnectAttribute>& attributes)
{
    std::string result = connect;
    if (!EndsWithSemicolon(result))
        result += ';';
    // Without a pinned version FreeTDS falls back to TDS 5.0, which sends the password in
    // clear text, and against a silent server its login never times out.
    if (!IsTds7Version(FindConnectAttribute(attributes, "tds_version").value_or("").c_str()))
        result += "TDS_Version=7.4;";
    if (!FindConnectAttribute(attributes, "clientcharset"))
        result += "ClientCharset=GB18030;";
    return result;
}

std::string PsqlodbcConnectString(const std::string& connect)
{
    // Without this psqlODBC wraps every statement of a transaction in a savepoint of its
    // own; the program rolls back by itself and sets its own savepoints around batches.
    return connect + (EndsWithSemicolon(connect) ? "" : ";") + "Protocol=7.4-0;";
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

}  // namespace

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
    if (file.find("tdsodbc") != std::string::npos)
        return OdbcDriverKind::freetds;
    if (file.find("psqlodbc") != std::string::npos)
        return OdbcDriverKind::psqlodbc;
    if (file.find("sqlite") != std::string::npos && file.find("odbc") != std::string::npos)
        return OdbcDriverKind::sqlite;
    if (file.find("mdbodbc") != std::string::npos)
        return OdbcDriverKind::mdbtools;
    return OdbcDriverKind::unknown;
}

OdbcDriverKind DriverKindOf(const std::vector<ConnectAttribute>& attributes)
{
    const std::string driver = FindConnectAttribute(attributes, "driver").value_or("");
    const std::string library = RegisteredDriverLibrary(driver);
    return DriverKindOfLibrary(library.empty() ? driver : library);
}

std::string DriverLabel(OdbcDriverKind kind)
{
    switch (kind) {
    case OdbcDriverKind::freetds:
        return "FreeTDS";
    case OdbcDriverKind::psqlodbc:
        return "psqlODBC";
    case OdbcDriverKind::sqlite:
        return "SQLite ODBC";
    case OdbcDriverKind::mdbtools:
        return "mdbtools";
    case OdbcDriverKind::unknown:
        break;
    }
    return "ODBC driver";
}

std::string DriverConnectString(const std::string& connect, OdbcDriverKind kind, int queryTimeout)
{
    const std::vector<ConnectAttribute> attributes = ParseConnectString(connect);
    switch (kind) {
    case OdbcDriverKind::mdbtools:
        return MdbtoolsConnectString(attributes);
    case OdbcDriverKind::freetds:
        return FreetdsConnectString(connect, attributes);
    case OdbcDriverKind::psqlodbc:
        return PsqlodbcConnectString(connect);
    case OdbcDriverKind::sqlite:
        return SqliteConnectString(connect, attributes, queryTimeout);
    default:
        return connect;
    }
}

bool IsCharacterSqlType(int sqlType, OdbcDriverKind kind)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    case SQL_LONGVARCHAR:
        return kind != OdbcDriverKind::mdbtools;
    default:
        return false;
    }
}

void PrepareDriverEnvironment(OdbcDriverKind kind)
{
    constexpr int keepOperatorValue = 0;
    switch (kind) {
    case OdbcDriverKind::psqlodbc:
        ::setenv("PGCLIENTENCODING", "GBK", keepOperatorValue);
        break;
    case OdbcDriverKind::mdbtools:
        ::setenv("MDBICONV", "GBK", keepOperatorValue);
        ::setenv("MDB_JET3_CHARSET", "CP936", keepOperatorValue);
        break;
    case OdbcDriverKind::freetds:
        // TDSVER outranks the connection string. An operator may choose another 7.x
        // version, but never "auto" or 5.0 and below: their fallback sends the password
        // in clear text (and an "auto" login to a silent server never ends).
        if (!IsTds7Version(std::getenv("TDSVER")))
            ::setenv("TDSVER", "7.4", 1);
        break;
    default:
        break;
    }
}

void PrepareOdbcDrivers(const std::string& programDir)
{
    UseInstallationRegistration(programDir);
    for (const OdbcDriverKind kind : {OdbcDriverKind::freetds, OdbcDriverKind::psqlodbc, OdbcDriverKind::mdbtools})
        PrepareDriverEnvironment(kind);
}

bool RunsStatementBatches(OdbcDriverKind kind)
{
    // psqlODBC sends a multi-statement text as one query and reports every statement's
    // result. The SQLite driver refuses more than one statement. FreeTDS goes row by row
    // until a server has shown how it reports an error in the middle of a batch.
    return kind == OdbcDriverKind::psqlodbc;
}

std::size_t BoundRowsPerStatement(OdbcDriverKind kind)
{
    // The SQLite driver has no round trips to save. SQL Server takes at most 1,000 rows and
    // 2,100 parameters a statement, and FreeTDS has not been seen doing it.
    return kind == OdbcDriverKind::psqlodbc ? 256 : 1;
}

bool CancelsFromAnotherThread(OdbcDriverKind kind)
{
    // psqlODBC sends the server a cancel request (measured); FreeTDS sends a TDS cancel.
    // SQLite ODBC's SQLCancel leaves a wait for a lock running, and mdbtools' does nothing.
    return kind != OdbcDriverKind::sqlite && kind != OdbcDriverKind::mdbtools;
}

const char* CommitChecksStatement(OdbcDriverKind kind)
{
    // PostgreSQL checks deferred constraints (and constraint triggers) at COMMIT; this checks
    // them now. SQL Server has no deferred constraints. The SQLite driver leaves foreign keys
    // off unless its connection string turns them on, and SQLite cannot check deferred ones
    // ahead of COMMIT.
    return kind == OdbcDriverKind::psqlodbc ? "SET CONSTRAINTS ALL IMMEDIATE" : nullptr;
}

unsigned long ConsistentReadIsolation(OdbcDriverKind kind)
{
    switch (kind) {
    case OdbcDriverKind::psqlodbc:
        return SQL_TXN_REPEATABLE_READ;
    case OdbcDriverKind::freetds:
        return SQL_TXN_SERIALIZABLE;
    default:
        return 0;
    }
}

std::string RowByRowReadAttributes(OdbcDriverKind kind)
{
    // Without it psqlODBC keeps a whole result in memory before the first row is handed out.
    return kind == OdbcDriverKind::psqlodbc ? "UseDeclareFetch=1;Fetch=1000;" : "";
}

std::vector<std::string> ExactValueStatements(OdbcDriverKind kind)
{
    if (kind == OdbcDriverKind::psqlodbc)
        return {"SET TIME ZONE 'UTC'"};
    return {};
}

IdentityInsert IdentityInsertFor(OdbcDriverKind kind)
{
    switch (kind) {
    case OdbcDriverKind::psqlodbc:
        return {"OVERRIDING SYSTEM VALUE", "", ""};
    case OdbcDriverKind::freetds:
        return {"", "SET IDENTITY_INSERT %s ON", "SET IDENTITY_INSERT %s OFF"};
    default:
        return {};
    }
}
