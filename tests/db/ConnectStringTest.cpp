#include "db/OdbcConnectString.h"
#include "db/OdbcDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kAccessString =
    "Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=/opt/kobalin/system.csb;Uid=;Pwd=Lm7#vKp2!Rt9-zXy4;";

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<ConnectAttribute> expected;
};

TEST(ConnectString, ParsesAttributesAsTheDriverManagerDoes)
{
    const std::vector<ParseCase> cases = {
        {"server string", "Driver={SQL Server};Server=POS01;Database=posdb;Uid=sa;pwd=;",
         {{"Driver", "SQL Server"}, {"Server", "POS01"}, {"Database", "posdb"}, {"Uid", "sa"}, {"pwd", ""}}},
        {"access string", kAccessString,
         {{"Driver", "Microsoft Access Driver (*.mdb)"},
          {"DSN", "''"},
          {"Dbq", "/opt/kobalin/system.csb"},
          {"Uid", ""},
          {"Pwd", "Lm7#vKp2!Rt9-zXy4"}}},
        {"braces hold ; { = and a doubled }", "Uid=a;pwd={p;w{d}}=1};Database=x",
         {{"Uid", "a"}, {"pwd", "p;w{d}=1"}, {"Database", "x"}}},
        // GBK second bytes '\' and '{' inside a plain value are just bytes.
        {"gbk bytes in a plain value", "Server=\x95\x5C\x81\x7B;Database=d",
         {{"Server", "\x95\x5C\x81\x7B"}, {"Database", "d"}}},
        {"empty pieces and no final ;", ";;Server=a;;Database=b", {{"Server", "a"}, {"Database", "b"}}},
        {"unterminated brace runs to the end", "Uid=u;pwd={abc;def", {{"Uid", "u"}, {"pwd", "abc;def"}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseConnectString(c.text), c.expected);
    }
}

TEST(ConnectString, QuotedValuesReadBackUnchanged)
{
    for (const std::string value : {"plain", "", "a;b", "{x}", "}", " lead", "trail ", "\x81\x7D\x81\x7B;\x95\x5C"}) {
        SCOPED_TRACE(value);
        const auto parsed = ParseConnectString("k=" + QuoteConnectValue(value) + ";x=1");
        ASSERT_EQ(parsed.size(), 2u);
        EXPECT_EQ(parsed[0].value, value);
        EXPECT_EQ(parsed[1].value, "1");
    }
    EXPECT_EQ(QuoteConnectValue("plain"), "plain");
    EXPECT_EQ(QuoteConnectValue("a}b;"), "{a}}b;}");
}

struct DriverCase {
    const char* name;
    OdbcDriverKind kind;
    std::string connect;
    std::string expected;
};

TEST(ConnectString, EachDriverGetsAFormItAccepts)
{
    const std::string server = "Driver={SQL Server};Server=POS01,1433;Database=posdb;Uid=sa;pwd={a;b};";
    const std::vector<DriverCase> cases = {
        {"mdbtools: no DSN, DBQ in capitals, no credentials", OdbcDriverKind::mdbtools, kAccessString,
         "Driver={Microsoft Access Driver (*.mdb)};DBQ=/opt/kobalin/system.csb;"},
        {"freetds: pinned version and GBK-capable charset", OdbcDriverKind::freetds, server,
         server + "TDS_Version=7.4;ClientCharset=GB18030;"},
        {"freetds: a 5.0 request is overruled", OdbcDriverKind::freetds, "Driver={SQL Server};TDS_Version=5.0",
         "Driver={SQL Server};TDS_Version=5.0;TDS_Version=7.4;ClientCharset=GB18030;"},
        {"freetds: a 7.x request and a charset stay", OdbcDriverKind::freetds,
         "Driver={SQL Server};TDS_Version=7.3;ClientCharset=CP936;", "Driver={SQL Server};TDS_Version=7.3;ClientCharset=CP936;"},
        {"psqlodbc: unchanged", OdbcDriverKind::psqlodbc, server, server},
        {"sqlite: unchanged", OdbcDriverKind::sqlite, server, server},
        {"unknown driver: unchanged", OdbcDriverKind::unknown, kAccessString, kAccessString},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DriverConnectString(c.connect, c.kind), c.expected);
    }
}

struct SecretCase {
    const char* name;
    std::string connect;
    std::string message;
    std::string expected;
};

TEST(ConnectString, MessagesLoseEveryPassword)
{
    const std::vector<SecretCase> cases = {
        {"echoed access string", kAccessString, "Could not find Database parameter in '" + kAccessString + "'",
         "Could not find Database parameter in 'Driver={Microsoft Access Driver (*.mdb)};DSN='';"
         "Dbq=/opt/kobalin/system.csb;Uid=;Pwd=;'"},
        {"braced password echoed", "Uid=u;pwd={p;w}}d};", "in 'Uid=u;pwd={p;w}}d};' and p;w}d alone",
         "in 'Uid=u;pwd=;' and  alone"},
        {"password attribute in any case", "PASSWORD=Secret77", "failed: Password=Secret77;PWD=x;",
         "failed: Password=;PWD=;"},
        {"literal occurrence", "pwd=Secret77;", "login with Secret77 failed", "login with  failed"},
        {"removal that joins pieces is caught", "pwd=ab;", "xaabby", "xy"},
        {"value up to the end of the line", "pwd=;", "pwd=abc def\nnext line", "pwd=\nnext line"},
        {"empty password leaves the text alone", "Uid=sa;pwd=;", "login failed for user 'sa'",
         "login failed for user 'sa'"},
        {"trail byte of a GBK character is not the password", "pwd=@;", "\x81\x40 at @ end", "\x81\x40 at  end"},
    };
    for (const SecretCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoveSecrets(c.message, ConnectSecrets(c.connect)), c.expected);
    }
}

}  // namespace
