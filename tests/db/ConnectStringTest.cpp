#include "common/GbkText.h"

#include "db/CDBException.h"
#include "db/OdbcConnectString.h"
#include "db/OdbcDriver.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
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

TEST(ConnectString, ParsesAttributesAsTheDriverManagerDoes)
{
    const std::vector<ParseCase> cases = {
        {"server string",
         "Driver={SQL Server};Server=POS01;Database=posdb;Uid=sa;pwd=;",
         {{"Driver", "SQL Server"}, {"Server", "POS01"}, {"Database", "posdb"}, {"Uid", "sa"}, {"pwd", ""}}},
        {"access string",
         kAccessString,
         {{"Driver", "Microsoft Access Driver (*.mdb)"},
          {"DSN", "''"},
          {"Dbq", "/opt/kobalin/system.csb"},
          {"Uid", ""},
          {"Pwd", "Lm7#vKp2!Rt9-zXy4"}}},
        {"braces hold ; { = and a doubled }",
         "Uid=a;pwd={p;w{d}}=1};Database=x",
         {{"Uid", "a"}, {"pwd", "p;w{d}=1"}, {"Database", "x"}}},
        // GBK second bytes '\' and '{' inside a plain value are just bytes.
        {"gbk bytes in a plain value",
         "Server=\x95\x5C\x81\x7B;Database=d",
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

TEST(ConnectString, EachDriverGetsAFormItAccepts)
{
    const std::string server = "Driver={SQL Server};Server=POS01,1433;Database=posdb;Uid=sa;pwd={a;b};";
    const std::vector<DriverCase> cases = {
        {"mdbtools: no DSN, DBQ in capitals, no credentials", OdbcDriverKind::mdbtools, kAccessString,
         "Driver={Microsoft Access Driver (*.mdb)};DBQ=/opt/kobalin/system.csb;"},
        {"freetds: the port apart, pinned version and GBK-capable charset", OdbcDriverKind::freetds, server,
         "Driver={SQL Server};Server=POS01;Port=1433;Database=posdb;Uid=sa;pwd={a;b};TDS_Version=7.4;"
         "ClientCharset=GB18030;"},
        {"freetds: a 5.0 request is overruled", OdbcDriverKind::freetds, "Driver={SQL Server};TDS_Version=5.0",
         "Driver={SQL Server};TDS_Version=5.0;TDS_Version=7.4;ClientCharset=GB18030;"},
        {"freetds: a 7.x request and a charset stay", OdbcDriverKind::freetds,
         "Driver={SQL Server};TDS_Version=7.3;ClientCharset=CP936;",
         "Driver={SQL Server};TDS_Version=7.3;ClientCharset=CP936;"},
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

namespace {

// How the two readers of a FreeTDS connection string take it apart, each as its source
// reads it: the driver manager first (unixODBC 2.3.11, which picks the driver, a DSN, a
// file to save to), then FreeTDS 1.3.17. Each gives the attributes it reads.
std::vector<ConnectAttribute> DriverManagerReads(std::string_view text)
{
    std::vector<ConnectAttribute> read;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) != 0 || text[at] == ';'))
            ++at;
        const std::size_t equals = text.find('=', at);
        if (at >= text.size() || equals == std::string_view::npos)
            return read;
        ConnectAttribute attribute{std::string(text.substr(at, equals - at)), {}};
        at = equals + 1;
        if (at < text.size() && text[at] == '{') {
            // Up to a '}' that is not doubled, every doubled one taken as one.
            for (++at; at < text.size() && (text[at] != '}' || (at + 1 < text.size() && text[at + 1] == '}')); ++at) {
                if (text[at] == '}')
                    ++at;
                attribute.value += text[at];
            }
            if (at < text.size())
                ++at;
        } else {
            const std::size_t end = std::min(text.find(';', at), text.size());
            attribute.value = std::string(text.substr(at, end - at));
            at = end;
        }
        read.push_back(attribute);
    }
}

std::vector<ConnectAttribute> FreetdsReads(std::string_view text)
{
    std::vector<ConnectAttribute> read;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ';')
            ++at;
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos)
            break;
        while (at < equals && text[at] == ' ')
            ++at;
        ConnectAttribute attribute{std::string(text.substr(at, equals - at)), {}};
        std::size_t start = equals + 1;
        std::size_t end = text.size();
        if (start < text.size() && text[start] == '{') {
            // Up to the first '}' followed by ';', whatever stands between.
            ++start;
            for (std::size_t close = text.find('}', start); close != std::string_view::npos;
                 close = text.find('}', close + 1)) {
                if (close + 1 < text.size() && text[close + 1] == ';') {
                    end = close;
                    break;
                }
            }
        } else {
            end = std::min(text.find(';', start), text.size());
        }
        attribute.value = std::string(text.substr(start, end - start));
        read.push_back(attribute);
        at = end;
        if (at >= text.size())
            break;
        if (text[at] == '}')
            ++at;
        ++at;
    }
    return read;
}

std::vector<std::string> Names(const std::vector<ConnectAttribute>& attributes)
{
    std::vector<std::string> names;
    for (const ConnectAttribute& attribute : attributes)
        names.push_back(attribute.name);
    return names;
}

// Whether `written`, as the value of an attribute between two others, reaches FreeTDS as
// `value` and leaves the driver manager the same three attributes.
bool BothReadBack(const std::string& written, const std::string& value)
{
    const std::string text = "Driver={SQL Server};pwd=" + written + ";Uid=sa;";
    const std::vector<ConnectAttribute> expected = {{"Driver", "SQL Server"}, {"pwd", value}, {"Uid", "sa"}};
    const std::vector<ConnectAttribute> manager = DriverManagerReads(text);
    return FreetdsReads(text) == expected && Names(manager) == Names(expected) && manager[0] == expected[0] &&
           manager[2] == expected[2];
}

}  // namespace

struct FreetdsValueCase {
    std::string value;
    std::optional<std::string> written;
};

// Plain where both readers take it so, braced as it is where neither ends the braces early,
// and no form at all for a value that needs braces and holds "};" or a '}' out of a pair.
TEST(ConnectString, FreetdsGetsEachValueInTheFormBothItAndTheDriverManagerReadBack)
{
    const std::vector<FreetdsValueCase> cases = {
        {"plain", "plain"},
        {"", ""},
        {"a}b", "a}b"},
        {"e}", "e}"},
        {"trail }", "trail }"},
        {"x{y", "x{y"},
        {"a=b", "a=b"},
        {"q;r", "{q;r}"},
        {"{lead", "{{lead}"},
        {" lead", "{ lead}"},
        {"trail ", "{trail }"},
        {"line\nbreak", "{line\nbreak}"},
        {"a}}b;", "{a}}b;}"},
        {"}}", "}}"},
        {" a}b", " a}b"},  // braces would not hold, and plain reads back
        {"p;w{d}=1", std::nullopt},
        {"z=;{}", std::nullopt},
        {"x};y", std::nullopt},
        {"a}};b", std::nullopt},
        {"{a}", std::nullopt},
        // GBK: a second byte is '{', '}' or '\' as any other byte.
        {"\x81\x7D\x81\x7B\x95\x5C", "\x81\x7D\x81\x7B\x95\x5C"},
        {"\x81\x7D}x;y", "{\x81\x7D}x;y}"},
        {"\x81\x7D\x81\x7Dx;y", std::nullopt},
    };
    for (const FreetdsValueCase& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<std::string> written = QuoteConnectValue(c.value, ConnectQuoting::freetds);
        EXPECT_EQ(written, c.written);
        if (written) {
            EXPECT_TRUE(BothReadBack(*written, c.value)) << *written;
        }
    }
}

// Every short value over the characters that matter: a value given a form reads back through
// both readers, and a value given none has no form that would (plain, braced as it is, or
// braced with '}' doubled, the standard's).
TEST(ConnectString, FreetdsRefusesExactlyTheValuesNoFormCarries)
{
    const std::string alphabet = "a;{} ";
    std::vector<std::string> values = {""};
    std::vector<std::string> shorter = {""};
    for (int length = 1; length <= 6; ++length) {
        std::vector<std::string> longer;
        for (const std::string& start : shorter) {
            for (const char c : alphabet)
                longer.push_back(start + c);
        }
        values.insert(values.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    int refused = 0;
    for (const std::string& value : values) {
        SCOPED_TRACE("[" + value + "]");
        if (const std::optional<std::string> written = QuoteConnectValue(value, ConnectQuoting::freetds)) {
            EXPECT_TRUE(BothReadBack(*written, value)) << *written;
        } else {
            ++refused;
            for (const std::string& form : {value, "{" + value + "}", BraceConnectValue(value)})
                EXPECT_FALSE(BothReadBack(form, value)) << form;
        }
    }
    EXPECT_GT(refused, 0);
}

struct FreetdsStringCase {
    const char* name;
    ConnectionSettings settings;
    std::string expected;
};

// What FreeTDS is handed for the settings, exactly: the port apart from the host, a named
// instance as it is, each value in its form.
TEST(ConnectString, FreetdsIsHandedTheServerAndEachValueItsWay)
{
    const std::string tail = "TDS_Version=7.4;ClientCharset=GB18030;";
    const auto handed = [&](const std::string& server, const std::string& rest) {
        return "Driver={SQL Server};" + server + "Database=posdb;Uid=sa;pwd=" + rest + ";" + tail;
    };
    const std::vector<FreetdsStringCase> cases = {
        {"host", {"POS01", "posdb", "sa", "pw"}, handed("Server=POS01;", "pw")},
        {"host,port", {"127.0.0.1,1433", "posdb", "sa", "pw"}, handed("Server=127.0.0.1;Port=1433;", "pw")},
        {"blanks around the comma", {"POS01 , 1500", "posdb", "sa", "pw"}, handed("Server=POS01;Port=1500;", "pw")},
        {"named instance", {"POS01\\SQLEXPRESS", "posdb", "sa", "pw"}, handed("Server=POS01\\SQLEXPRESS;", "pw")},
        {"named instance with a port",
         {"POS01\\SQLEXPRESS,1500", "posdb", "sa", "pw"},
         handed("Server=POS01\\SQLEXPRESS;Port=1500;", "pw")},
        {"no port after the comma", {"POS01,abc", "posdb", "sa", "pw"}, handed("Server=POS01,abc;", "pw")},
        {"port 0", {"POS01,0", "posdb", "sa", "pw"}, handed("Server=POS01,0;", "pw")},
        {"port beyond 65535", {"POS01,65536", "posdb", "sa", "pw"}, handed("Server=POS01,65536;", "pw")},
        {"highest port", {"POS01,65535", "posdb", "sa", "pw"}, handed("Server=POS01;Port=65535;", "pw")},
        {"'}' inside a plain value", {"POS01", "posdb", "sa", "a}b"}, handed("Server=POS01;", "a}b")},
        {"';' braced, '}' not doubled", {"POS01", "posdb", "sa", "q;r}}"}, handed("Server=POS01;", "{q;r}}}")},
        {"a leading '{'", {"POS01", "posdb", "sa", "{lead"}, handed("Server=POS01;", "{{lead}")},
        {"an empty password", {"POS01", "posdb", "sa", ""}, handed("Server=POS01;", "")},
        {"a braced host and its port", {"a;b,1433", "posdb", "sa", "pw"}, handed("Server={a;b};Port=1433;", "pw")},
    };
    for (const FreetdsStringCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DriverConnectString(ServerConnectString(c.settings), OdbcDriverKind::freetds), c.expected);
    }
    // A port of its own keeps the server's value as written.
    EXPECT_EQ(DriverConnectString("Driver={SQL Server};Server=POS01,1;Port=2;", OdbcDriverKind::freetds),
              "Driver={SQL Server};Server=POS01,1;Port=2;" + tail);
}

// A value FreeTDS cannot be handed is refused before any driver is called, in the words
// the configuration gives, naming the setting and never the value.
TEST(ConnectString, AValueFreetdsCannotBeHandedIsRefusedWithTheWords)
{
    const std::string brace = "中的\"}\"无法交给数据库驱动程序FreeTDS: 含有\";\"或以\"{\"开头的值须加花括号, "
                              "而花括号中的\"}\"会被读作值的结尾, 请修改!";
    const std::string notAscii =
        "中含有中文等非ASCII字符, 数据库驱动程序FreeTDS登录时无法把它们原样交给服务器, 请修改!";
    const struct {
        ConnectionSettings settings;
        std::string words;
    } cases[] = {
        {{"POS01", "posdb", "sa", "x};y"}, "密码" + brace},
        {{"POS01", "posdb", "s;a}", "pw"}, "用户名" + brace},
        {{"POS01", "{pos}", "sa", "pw"}, "数据库名称" + brace},
        {{"a;b},1433", "posdb", "sa", "pw"}, "服务器名称" + brace},
        {{"POS01", Gbk("餐饮"), "sa", "pw"}, "数据库名称" + notAscii},
        {{"POS01", "posdb", "sa", Gbk("密码") + "};"}, "密码" + notAscii},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        try {
            DriverConnectString(ServerConnectString(c.settings), OdbcDriverKind::freetds);
            ADD_FAILURE() << "handed to the driver";
        } catch (const CDBException& e) {
            EXPECT_EQ(e.m_strError, Gbk(c.words));
            EXPECT_EQ(e.m_strStateNativeOrigin, "State:08001,Native:0,Origin:[FreeTDS]");
        }
        for (const OdbcDriverKind kind : {OdbcDriverKind::psqlodbc, OdbcDriverKind::sqlite})
            EXPECT_NO_THROW(DriverConnectString(ServerConnectString(c.settings), kind));
    }
}
