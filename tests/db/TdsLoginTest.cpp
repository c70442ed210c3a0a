// What FreeTDS sends a server when Kobalin connects: the login that arrives at a loopback
// TDS listener, through the production registration and Kobalin's own connect.
#include "TdsInstanceBrowser.h"
#include "TdsLoginListener.h"

#include "common/EnvScope.h"
#include "common/GbkText.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/OdbcConnectString.h"
#include "db/OdbcDriver.h"
#include "settings/Settings.h"
#include "support/TextCodec.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kLoginTimeout = 5;

const std::string kBraceRefused =
    Gbk("密码中的\"}\"无法交给数据库驱动程序FreeTDS: 含有\";\"或以\"{\"开头的值须加花括号, "
        "而花括号中的\"}\"会被读作值的结尾, 请修改!");
const std::string kNotAsciiRefused =
    Gbk("密码中含有中文等非ASCII字符, 数据库驱动程序FreeTDS登录时无法把它们原样交给服务器, 请修改!");

// ASCII or GBK text as the UTF-16 (little-endian) a TDS login carries.
std::string Utf16(const std::string& gbk)
{
    const std::optional<std::string> text = ConvertText(gbk, "GBK", "UTF-16LE");
    if (!text)
        throw std::invalid_argument("not GBK");
    return *text;
}

// Connects as every job does: the settings' connection string through CDatabase. The
// listener refuses every login, so the connect fails; the error is given back.
CDBException ConnectFails(const ConnectionSettings& settings)
{
    CDatabase db;
    db.SetLoginTimeout(kLoginTimeout);
    try {
        db.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        return e;
    }
    throw std::logic_error("a listener that refuses every login let the connect succeed");
}

std::string Server(const TdsLoginListener& listener) { return "127.0.0.1," + std::to_string(listener.port()); }

TEST(TdsLogin, TheRunHasFreetdsAsSqlServer)
{
    ASSERT_EQ(ServerDriver().kind, OdbcDriverKind::freetds) << "run with the production registration";
}

struct PasswordCase {
    const char* name;
    std::string password;
    const std::string* refused;  // the words it is refused with before any connect, or null
};

// The password that arrives is the one saved, byte for byte (as UTF-16), whatever braces,
// ';' and blanks it holds; the server's name arrives without the port. A password FreeTDS
// cannot be handed never leaves the program.
TEST(TdsLogin, EachPasswordArrivesAsSavedOrIsRefusedBeforeConnecting)
{
    const std::vector<PasswordCase> cases = {
        {"braces, ';' and '=' with a single '}'", "p;w{d}=1", &kBraceRefused},
        {"'}' inside", "a}b", nullptr},
        {"'}' at the end", "e}", nullptr},
        {"';' and '{}' at the end", "z=;{}", &kBraceRefused},
        {"'{' inside", "x{y", nullptr},
        {"';' inside", "q;r", nullptr},
        {"'{' at the start", "{lead", nullptr},
        {"a blank at the start", " lead", nullptr},
        {"a blank before a final '}'", "trail }", nullptr},
        {"'};' inside", "x};y", &kBraceRefused},
        {"a pair of '}' and ';'", "p}};q", &kBraceRefused},
        {"paired '}' in braces", "p}}q;r", nullptr},
        {"GBK with second bytes '}', '{' and '\\'", Gbk("密") + "\x81\x7D" + Gbk("码") + "\x95\x5C\x81\x7B",
         &kNotAsciiRefused},
        {"GBK with ';'", Gbk("密;码"), &kNotAsciiRefused},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TdsLoginListener listener;
        const CDBException error = ConnectFails({Server(listener), "posdb", "sa", c.password});
        if (c.refused != nullptr) {
            EXPECT_EQ(error.m_strError, *c.refused);
            EXPECT_EQ(listener.accepted(), 0);
            continue;
        }
        EXPECT_NE(error.m_strError.find("Login failed"), std::string::npos) << error.m_strError;
        const std::vector<TdsLogin> logins = listener.logins();
        ASSERT_EQ(logins.size(), 1u) << error.m_strError;
        EXPECT_EQ(logins[0].password, Utf16(c.password));
        EXPECT_EQ(logins[0].userName, Utf16("sa"));
        EXPECT_EQ(logins[0].database, Utf16("posdb"));
        EXPECT_EQ(logins[0].serverName, Utf16("127.0.0.1"));
    }
}

// User and database names travel the same way as the password.
TEST(TdsLogin, UserAndDatabaseNamesArriveAsSaved)
{
    const TdsLoginListener listener;
    const std::string user = "k;{1}}";
    const std::string database = " pos}db";
    ConnectFails({Server(listener), database, user, "pw"});
    const std::vector<TdsLogin> logins = listener.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].userName, Utf16(user));
    EXPECT_EQ(logins[0].database, Utf16(database));
}

// "host" alone: FreeTDS takes the port from TDSPORT (else 1433); the name arrives as it is.
TEST(TdsLogin, AServerWithoutAPortArrivesAsItIs)
{
    const TdsLoginListener listener;
    const EnvScope port("TDSPORT", std::to_string(listener.port()));
    ConnectFails({"127.0.0.1", "posdb", "sa", "pw"});
    const std::vector<TdsLogin> logins = listener.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].serverName, Utf16("127.0.0.1"));
}

// A named instance is handed over as it is: FreeTDS asks the SQL Server Browser (UDP 1434)
// for the instance's port and logs in there, or goes to the port written after it. The
// login's server name then holds the host and the instance with a NUL between them, as
// FreeTDS 1.3.17 writes it.
TEST(TdsLogin, ANamedInstanceIsAskedOfTheBrowserUnlessItsPortIsWritten)
{
    const TdsLoginListener listener;
    std::unique_ptr<TdsInstanceBrowser> browser;
    try {
        browser = std::make_unique<TdsInstanceBrowser>("KOBALIN", listener.port());
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << e.what() << ": another program holds the browser's port";
    }
    ConnectFails({"127.0.0.1\\KOBALIN", "posdb", "sa", "p;w"});
    ConnectFails({"127.0.0.1\\KOBALIN," + std::to_string(listener.port()), "posdb", "sa", "p;w"});
    EXPECT_EQ(browser->asked(), std::vector<std::string>{"KOBALIN"});
    const std::vector<TdsLogin> logins = listener.logins();
    ASSERT_EQ(logins.size(), 2u);
    for (const TdsLogin& login : logins) {
        EXPECT_EQ(login.password, Utf16("p;w"));
        EXPECT_EQ(login.serverName, Utf16("127.0.0.1") + std::string(2, '\0') + Utf16("KOBALIN"));
    }
}

// Why a GBK value is refused: FreeTDS 1.3 reads a connection string handed to its ANSI
// SQLDriverConnect as ISO-8859-1, before it knows the client's character set (ClientCharset
// applies to what follows the login), so every byte arrives as a character of its own.
TEST(TdsLogin, FreetdsSendsEachByteOfTheConnectionStringAsACharacter)
{
    const TdsLoginListener listener;
    const std::string password = Gbk("密码");
    std::string connect = "Driver={SQL Server};Server=127.0.0.1;Port=" + std::to_string(listener.port()) +
                          ";Uid=sa;pwd=" + password + ";TDS_Version=7.4;ClientCharset=GB18030;";
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    EXPECT_FALSE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS,
                                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    const std::vector<TdsLogin> logins = listener.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].password, Utf16(password));
    EXPECT_EQ(logins[0].password, *ConvertText(password, "ISO-8859-1", "UTF-16LE"));
}

// Why a value that needs braces may not hold a '}' out of a pair: the driver manager reads
// the string before FreeTDS and ends the braces there, so the rest of the value would be
// attributes of its own, here the driver it loads.
TEST(TdsLogin, TheDriverManagerEndsBracesAtASingleClosingBrace)
{
    const TdsLoginListener listener;
    const std::string connect = "Driver={SQL Server};Server=127.0.0.1;Port=" + std::to_string(listener.port()) +
                                ";Uid=sa;pwd={a;} Driver={/nonexistent/kobalin-test.so};TDS_Version=7.4;";
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    std::string text = connect;
    EXPECT_FALSE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr,
                                                0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
    EXPECT_NE(std::string(reinterpret_cast<char*>(message)).find("/nonexistent/kobalin-test.so"), std::string::npos)
        << message;
    EXPECT_EQ(listener.accepted(), 0);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    // Kobalin refuses that value instead of handing it over.
    EXPECT_FALSE(QuoteConnectValue("a;} Driver={/nonexistent/kobalin-test.so", ConnectQuoting::freetds));
}

}  // namespace
