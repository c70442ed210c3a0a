/*
 * Walks GBK text one character at a time to cut, count or search it, and trims or escapes it
 * bytewise. FindSeparator steps by CharacterWidth, and PieceCount and Piece both resume just past
 * each match, so they agree on where the pieces lie. No state is kept between calls.
 */
#include "support/Tokenizer.h"

namespace {

bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::size_t CharacterWidth(std::string_view text, std::size_t pos)
{
    // pos must be below text.size(). A lead byte that ends the text counts as one byte, so a walk
    // cannot step past the end.
    return IsGbkLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

std::size_t FindSeparator(std::string_view text, std::string_view separator, std::size_t from)
{
    // An empty separator would match at each position without advancing, and PieceCount would not
    // finish.
    if (separator.empty())
        return std::string_view::npos;
    std::size_t i = from;
    while (i < text.size()) {
        if (text.substr(i, separator.size()) == separator)
            return i;
        i += CharacterWidth(text, i);
    }
    return std::string_view::npos;
}

int PieceCount(std::string_view text, std::string_view separator)
{
    int count = 1;
    std::size_t position = 0;
    for (;;) {
        const std::size_t match = FindSeparator(text, separator, position);
        if (match == std::string_view::npos)
            return count;
        ++count;
        position = match + separator.size();
    }
}

std::string Piece(std::string_view text, std::string_view separator, int n)
{
    std::size_t position = 0;
    std::string_view piece;
    for (int pass = 0; pass <= n; ++pass) {
        const std::size_t match = FindSeparator(text, separator, position);
        if (match == std::string_view::npos) {
            piece = text.substr(position);
            // Later passes then yield an empty piece: "a,b" split at "," with n = 2 gives "a",
            // "b", then "".
            position = text.size();
        } else {
            piece = text.substr(position, match - position);
            position = match + separator.size();
        }
    }
    return std::string(piece);
}

std::string TrimText(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string DoubleQuotes(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    // Bytewise doubling suits GBK, whose trail bytes start at 0x40, above the quote's 0x27.
    for (const char c : text) {
        result += c;
        if (c == '\'')
            result += '\'';
    }
    return result;
}
