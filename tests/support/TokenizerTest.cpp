/*
 * Runs a table of texts through PieceCount and Piece, then checks TrimText and DoubleQuotes
 * separately. The parameterized test compares the count first and then fetches the pieces by
 * index, so the two functions have to agree on where a text splits. Several texts contain
 * double-byte characters whose second byte equals the separator; a match there would cut a
 * character in half.
 */
#include "common/GbkText.h"
#include "support/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
    const char* name;
    std::string text;
    std::string separator;
    // Holds at least one entry, since even an empty text counts as one empty piece.
    std::vector<std::string> pieces;  // piece 0..n-1; the count is their number
};

std::vector<SplitCase> SplitCases()
{
    const std::string lead5c = "\x95\x5c";  // a GBK character whose trail byte is a backslash
    const std::string lead7b = "\x81\x7b";  // ... whose trail byte is '{'
    // 0x2C is the comma, so in "a\x81,,b" only the second comma separates and the count is 2.
    const std::string lead2c = "\x81\x2c";  // not GBK, but a lead byte swallows the next byte
    return {
        {"empty text", "", ",", {""}},
        {"empty middle", "a,,b", ",", {"a", "", "b"}},
        {"trailing separator", "a,b,", ",", {"a", "b", ""}},
        {"no separator", "abc", ",", {"abc"}},
        {"multibyte separator", "x[table]\r\ny[table]z[table]\r\n", "[table]\r\n", {"x", "y[table]z", ""}},
        {"partial match is no match", "[table]\r[table]", "[table]\r\n", {"[table]\r[table]"}},
        {"trail byte 0x5C is not a backslash", "a" + lead5c + "b\\c", "\\", {"a" + lead5c + "b", "c"}},
        {"trail byte 0x7B is not a brace", lead7b + "{x", "{", {lead7b, "x"}},
        {"separator right after a double-byte character", lead5c + ",z", ",", {lead5c, "z"}},
        {"lead byte at the very end", "a,\x81", ",", {"a", "\x81"}},
        {"lead byte swallows a comma", "a" + lead2c + ",b", ",", {"a" + lead2c, "b"}},
        {"non-overlapping matches", "aaaa", "aa", {"", "", ""}},
        {"CR LF lines", "l0\r\nl1\r\n\r\nl3", "\r\n", {"l0", "l1", "", "l3"}},
        {"GBK text", Gbk("宫保鸡丁,份"), ",", {Gbk("宫保鸡丁"), Gbk("份")}},
    };
}

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, CountsAndPieces)
{
    const SplitCase& c = GetParam();
    const int count = PieceCount(c.text, c.separator);
    // Stops the test on a mismatch, because the loop below would otherwise index past the end of
    // the expected pieces.
    ASSERT_EQ(count, static_cast<int>(c.pieces.size()));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(Piece(c.text, c.separator, i), c.pieces[static_cast<std::size_t>(i)]) << "piece " << i;
    // Pieces count from 0, so this index is already one too far.
    EXPECT_EQ(Piece(c.text, c.separator, count), "");
    EXPECT_EQ(Piece(c.text, c.separator, count + 6), "");
}

INSTANTIATE_TEST_SUITE_P(Tokenizer, SplitTest, testing::ValuesIn(SplitCases()),
                         [](const testing::TestParamInfo<SplitCase>& param) {
                             std::string name = param.param.name;
                             // The framework accepts only letters, digits and underscores here:
                             // "CR LF lines" becomes CR_LF_lines.
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(Tokenizer, PieceSevenOfShortTextIsEmpty)
{
    // Piece 2 exists and is empty, piece 7 does not exist; only PieceCount tells them apart.
    EXPECT_EQ(Piece("a,b,", ",", 2), "");
    EXPECT_EQ(Piece("a,b,", ",", 7), "");
}

TEST(Tokenizer, TrimRemovesAsciiWhiteSpaceOnly)
{
    EXPECT_EQ(TrimText(" \t\r\n\v\fa b\r\n "), "a b");
    EXPECT_EQ(TrimText("   "), "");
    // A GBK character ending in a byte that is not white space stays whole.
    EXPECT_EQ(TrimText(" " + Gbk("份") + " "), Gbk("份"));
}

TEST(Tokenizer, DoubleQuotes)
{
    EXPECT_EQ(DoubleQuotes("it's"), "it''s");
    EXPECT_EQ(DoubleQuotes("''"), "''''");
    EXPECT_EQ(DoubleQuotes(""), "");
}

}  // namespace
