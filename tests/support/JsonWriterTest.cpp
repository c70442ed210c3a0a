// The JSON writer against an independent parser: what it writes parses, and gives back the
// very values, whatever the text holds.
#include "support/CJsonWriter.h"
#include "common/GbkText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(JsonWriter, TextComesBackAsWritten)
{
    struct Case {
        const char* name;
        // Holds raw bytes, so a NUL inside needs the explicit length of 14 in the control
        // character case.
        std::string written;  // UTF-8 given to String, or GBK given to GbkString
        bool gbk;
        std::string parsed;  // UTF-8 the parser gives back
    };
    // Bytes that do not decode become visible text: 0xFF turns into the four characters \xFF, and
    // the backslash is itself escaped in the JSON. A broken sequence does not swallow its
    // neighbour, so the "(" after 0xC3 stays. In the GBK pair 0x95 0x5C the second byte equals a
    // backslash and in 0x81 0x7B a "{", so pairs must be decoded before anything is escaped.
    const std::vector<Case> cases{
        {"plain", "caipu", false, "caipu"},
        {"quotes and backslashes", R"(say "C:\POS\" \u0041)", false, R"(say "C:\POS\" \u0041)"},
        {"line ends and tabs", "a\r\nb\tc\b\f", false, "a\r\nb\tc\b\f"},
        {"other control characters", std::string("nul\0 esc\x1B del\x7F", 14), false,
         std::string("nul\0 esc\x1B del\x7F", 14)},
        {"Chinese in UTF-8", "打开数据库失败!", false, "打开数据库失败!"},
        {"Chinese in GBK", Gbk("打开数据库失败! 表"), true, "打开数据库失败! 表"},
        {"GBK trail bytes that look like ASCII", "\x95\x5C\x81\x7B", true, "昞亄"},
        {"bytes that are not GBK",
         "a\xFF"
         "b\xB3",
         true, "a\\xFFb\\xB3"},
        {"bytes that are not UTF-8", "a\xC3(b\xE2\x82", false, "a\\xC3(b\\xE2\\x82"},
        {"empty", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJsonWriter json;
        json.BeginObject().Key("value");
        c.gbk ? json.GbkString(c.written) : json.String(c.written);
        json.EndObject();
        const nlohmann::json parsed = nlohmann::json::parse(json.Text());
        ASSERT_TRUE(parsed.is_object());
        // The object has a single member, so the first one is the value written above.
        EXPECT_EQ(parsed.begin().value().get<std::string>(), c.parsed);
    }
}

TEST(JsonWriter, NestedValuesParseAsBuilt)
{
    CJsonWriter json;
    // Covers empty and filled containers, null in place of a number, and a member after a closed
    // array. The big number is -(2^53 + 1), which a double would round to -9007199254740992, so it
    // must be written as an integer.
    json.BeginObject()
        .Key("name")
        .String("check")
        .Key("tables")
        .BeginArray()
        .BeginObject()
        .Key("table")
        .String("caipu")
        .Key("rows")
        .Number(16)
        .Key("missing")
        .BeginArray()
        .EndArray()
        .EndObject()
        .BeginObject()
        .Key("table")
        .String("tables")
        .Key("rows")
        .Null()
        .Key("missing")
        .BeginArray()
        .String("a")
        .String("b")
        .EndArray()
        .EndObject()
        .EndArray()
        .Key("empty")
        .BeginObject()
        .EndObject()
        .Key("fine")
        .Bool(false)
        .Key("big")
        .Number(-9007199254740993LL)
        .EndObject();
    // In these brace lists, pairs that start with a string form an object, while {"a", "b"} is an
    // array; the empty containers are named outright because bare braces would not say which is
    // meant.
    const nlohmann::json expected = {
        {"name", "check"},
        {"tables",
         {{{"table", "caipu"}, {"rows", 16}, {"missing", nlohmann::json::array()}},
          {{"table", "tables"}, {"rows", nullptr}, {"missing", {"a", "b"}}}}},
        {"empty", nlohmann::json::object()},
        {"fine", false},
        {"big", -9007199254740993LL},
    };
    EXPECT_EQ(nlohmann::json::parse(json.Text()), expected);
    // The parser ignores white space, so the layout needs its own checks: a line end at the close
    // and no blank line, even around empty containers.
    EXPECT_EQ(json.Text().back(), '\n');
    EXPECT_EQ(json.Text().find("\n\n"), std::string::npos);
}

TEST(JsonWriter, OrderOfMembersIsKept)
{
    CJsonWriter json;
    json.BeginObject().Key("z").Number(1).Key("a").Number(2).EndObject();
    // Compared as text, because the parser's objects sort their keys and would put "a" first
    // whatever was written.
    EXPECT_EQ(json.Text(), "{\n  \"z\": 1,\n  \"a\": 2\n}\n");
}

}  // namespace
