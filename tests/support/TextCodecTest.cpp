/*
 * Checks conversion between GBK and UTF-8 in both directions: round trips keep every byte, input
 * that cannot be converted gives an empty optional, and only the terminal variant replaces bad
 * bytes with escapes.
 */
#include "support/TextCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TextCodec, GbkAndUtf8RoundTrip)
{
    const std::string utf8 = "初始化数据成功! O'Brien \\x";
    const auto gbk = Utf8ToGbk(utf8);
    ASSERT_TRUE(gbk);
    EXPECT_EQ(gbk->substr(0, 2), "\xB3\xF5");  // 初
    EXPECT_EQ(GbkToUtf8(*gbk), utf8);
}

TEST(TextCodec, TrailBytesThatLookLikeAsciiSurvive)
{
    const std::string gbk = "\x95\x5C\x81\x7B";  // two characters ending in '\' and '{'
    const auto utf8 = GbkToUtf8(gbk);
    ASSERT_TRUE(utf8);
    // A converter that took 0x5C for a character of its own would leave a backslash here.
    EXPECT_EQ(utf8->find('\\'), std::string::npos);
    EXPECT_EQ(Utf8ToGbk(*utf8), gbk);
}

TEST(TextCodec, CharacterGbkCannotHoldIsAnError)
{
    EXPECT_FALSE(Utf8ToGbk("emoji \xF0\x9F\x98\x80"));
    EXPECT_FALSE(Utf8ToGbk("\xE2\x82"));  // cut UTF-8 sequence
    EXPECT_FALSE(GbkToUtf8("\xB3"));      // lead byte without trail
}

TEST(TextCodec, TerminalShowsWhatDoesNotConvertAsEscapes)
{
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(GbkForTerminal("\xB3\xF5 ok"), "初 ok");
    // The literal is split because "\xFFb" would be read as one hex escape.
    EXPECT_EQ(GbkForTerminal("a\xFF"
                             "b"),
              "a\\xFFb");
    unsetenv("LC_ALL");
}

}  // namespace
