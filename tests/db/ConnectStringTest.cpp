/*
 * Checks how connect strings are parsed, quoted, adapted to each driver and stripped of password
 * values, all as text and without opening a connection. Most tests walk a table of named cases and
 * compare whole results, so a byte too many or too few fails. The parts lean on each other: quoted
 * values are read back by the parser, and the last test builds its echoes with the same quoting.
 */
#include "db/OdbcConnectString.h"
#include "db/OdbcDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The DSN value is two quote characters, not an empty value: the parser must return them as they
// stand.
const std::string kAccessString =
    "Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=/opt/kobalin/system.csb;Uid=;Pwd=Lm7#vKp2!Rt9-zXy4;";

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<ConnectAttribute> expected;
};

// In a braced value "}}" stands for one '}' and the first single '}' ends it, so {p;w{d}}=1} reads
// as p;w{d}=1. An opening brace inside is plain text and is not counted. Empty pieces between
// semicolons yield no attribute, but a name with nothing after '=' yields an empty value.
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
        // Names the case in a failure; EXPECT then lets the remaining cases run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseConnectString(c.text), c.expected);
    }
}

TEST(ConnectString, QuotedValuesReadBackUnchanged)
{
    for (const std::string value :
         {"plain", "", "a;b", "{x}", "}", " lead", "trail ", "line\nbreak", "\x81\x7D\x81\x7B;\x95\x5C"}) {
        SCOPED_TRACE(value);
        // The attribute behind the value shows whether the value ended in the right place: one
        // that ran on would swallow x=1, and one that stopped early would lose its tail.
        const auto parsed = ParseConnectString("k=" + QuoteConnectValue(value) + ";x=1");
        // ASSERT ends the test here, because the lines below index two elements.
        ASSERT_EQ(parsed.size(), 2u);
        EXPECT_EQ(parsed[0].value, value);
        EXPECT_EQ(parsed[1].value, "1");
    }
    EXPECT_EQ(QuoteConnectValue("plain"), "plain");
    // The inner '}' is doubled before the whole is put in braces; otherwise the value would end
    // after "a".
    EXPECT_EQ(QuoteConnectValue("a}b;"), "{a}}b;}");
    // An echo of a plain value ends with its line: a line break is never left outside braces.
    EXPECT_EQ(QuoteConnectValue("a\r\nb"), "{a\r\nb}");
}

struct DriverCase {
    const char* name;
    OdbcDriverKind kind;
    std::string connect;
    std::string expected;
};

// The mdbtools form keeps just the driver and the file, while the freetds and psqlodbc forms keep
// the given text byte for byte and append to it, after a ';' where one is missing. So the braces
// in pwd={a;b} survive. For freetds a 7.x version or a charset already given is not added again,
// but a 5.0 version gets 7.4 placed behind it.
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
        {"psqlodbc: errors in a transaction left to the program", OdbcDriverKind::psqlodbc, server,
         server + "Protocol=7.4-0;"},
        {"psqlodbc: without a closing semicolon", OdbcDriverKind::psqlodbc, "Driver={SQL Server};Server=/run/pg",
         "Driver={SQL Server};Server=/run/pg;Protocol=7.4-0;"},
        {"sqlite: unchanged", OdbcDriverKind::sqlite, server, server},
        {"unknown driver: unchanged", OdbcDriverKind::unknown, kAccessString, kAccessString},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DriverConnectString(c.connect, c.kind), c.expected);
    }
}

struct EchoCase {
    const char* name;
    std::string message;
    std::string expected;
};

// Values are found by their key, not by searching for the password's text. The key is "pwd" or
// "password" in any case, not part of a longer name, with blanks allowed before '='. A plain value
// runs to ';' or the end of its line, blanks included; a braced one runs to its single '}'. Key,
// '=' and whatever follows the value stay.
TEST(ConnectString, PasswordValuesAreCutOutOfEchoesAndNothingElse)
{
    const std::string unavailable = "Unable to connect: Adaptive Server is unavailable or does not exist";
    // The GBK cases turn on where a character ends: in "\x81pwd" the 'p' belongs to the character,
    // so the 1 stays, but \xb4\xf2 is complete, so the key starts behind it and the 2 goes. Inside
    // braces bytes count instead: the '}' after \x81 is doubled like any other.
    const std::vector<EchoCase> cases = {
        {"echoed access string", "Could not find Database parameter in '" + kAccessString + "'",
         "Could not find Database parameter in 'Driver={Microsoft Access Driver (*.mdb)};DSN='';"
         "Dbq=/opt/kobalin/system.csb;Uid=;Pwd=;'"},
        {"braced value holding ; and a doubled }", "in 'Uid=u;pwd={p;w}}d};Database=x'", "in 'Uid=u;pwd=;Database=x'"},
        {"both names in any case", "Password=Secret77;PWD=x;pAsSwOrD={y};", "Password=;PWD=;pAsSwOrD=;"},
        {"blanks before '='", "Uid=u;Pwd =s3cret;", "Uid=u;Pwd =;"},
        {"after a quote, a brace or a blank", "'pwd=a;' {pwd=b;} x pwd=c;", "'pwd=;' {pwd=;} x pwd=;"},
        {"every echo in the text", "first pwd=one; then pwd={two}; end", "first pwd=; then pwd=; end"},
        {"a plain value ends with its line", "pwd=abc def\r\nnext line\nPwd=x\nlast", "pwd=\r\nnext line\nPwd=\nlast"},
        {"echo cut inside a plain value", "in 'Uid=;Pwd=Lm7#v", "in 'Uid=;Pwd="},
        {"echo cut inside braces", "in 'Uid=;Pwd={a;b}}c", "in 'Uid=;Pwd="},
        {"an empty value", "Uid=sa;pwd=;Database=d", "Uid=sa;pwd=;Database=d"},
        // Kobalin writes no such names; their values are not the connection's password.
        {"a longer name is not a password key", "xpwd=1;SSLPassword=2;my_pwd=3;pwd2=4;password",
         "xpwd=1;SSLPassword=2;my_pwd=3;pwd2=4;password"},
        // The password "a", "Server" or "connect" is text of the message as well: it stays.
        {"driver's words around an echo of a short password", unavailable + " (Server=a;pwd=a;)",
         unavailable + " (Server=a;pwd=;)"},
        {"a password that is a word of the message", unavailable + " pwd=Server;Uid=connect",
         unavailable + " pwd=;Uid=connect"},
        {"socket name holding the password's digits", "\"/tmp/.s.PGSQL.54123\" failed; pwd=123",
         "\"/tmp/.s.PGSQL.54123\" failed; pwd="},
        // "\x81p" is one GBK character: its second byte does not start a name.
        {"no key inside a GBK character", "\x81pwd=1;\xb4\xf2pwd=2;", "\x81pwd=1;\xb4\xf2pwd=;"},
        {"GBK password with '}' and '\\' as second bytes", "pwd={\x81}}\x95\x5C};Uid=u", "pwd=;Uid=u"},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemovePasswordValues(c.message), c.expected);
    }
}

// mdbtools cuts its echo at a fixed length, so the echo may stop anywhere: at every cut,
// the text before the value stays, no byte of the value is shown, and what follows it stays.
TEST(ConnectString, EchoCutAtEveryPositionShowsNoPartOfThePassword)
{
    const std::string intro = "Could not find Database parameter in 'Driver=/usr/lib/libmdbodbc.so;DSN='';"
                              "Dbq=/opt/kobalin/system.csb;Uid=;Pwd=";
    for (const std::string password : {"Lm7#vKp2!Rt9-zXy4", "a;b}c{d", "\xc3\xdc\xc2\xeb", "\xc3\xdc\x81}\x95\x5C"}) {
        // An echo holds the quoted form, which can be longer than the password, so positions are
        // measured on that.
        const std::string value = QuoteConnectValue(password);
        const std::string echo = intro + value + ";'";
        // Runs from an empty text to the whole echo, both ends included.
        for (std::size_t cut = 0; cut <= echo.size(); ++cut) {
            SCOPED_TRACE(password + " cut at " + std::to_string(cut));
            const std::string shown = echo.substr(0, cut);
            // For a;b}c{d the quoted value is {a;b}}c{d}, 10 bytes. Cuts up to the end of the
            // intro change nothing, 1 to 9 bytes more leave the intro alone, and from 10 on the
            // closing ";'" returns as far as it was echoed. A cut after 5 bytes leaves {a;b},
            // which looks like a finished value and must vanish all the same.
            const std::string expected = cut <= intro.size() ? shown
                                         : cut < intro.size() + value.size()
                                             ? intro
                                             : intro + shown.substr(intro.size() + value.size());
            EXPECT_EQ(RemovePasswordValues(shown), expected);
        }
    }
}

}  // namespace
