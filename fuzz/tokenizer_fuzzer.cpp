// Splitting GBK text: the pieces joined with the separator give the text back, a separator
// is found only where a character begins, and trimming takes blanks from the ends only.
#include "FuzzCheck.h"
#include "support/Tokenizer.h"

#include <string>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A separator made of whole characters. One that ends in a lone lead byte matches half a
// character, and the search goes on inside the character; the system's separators are ASCII.
bool IsWholeCharacters(std::string_view separator)
{
    std::size_t i = 0;
    std::size_t last = 0;
    while (i < separator.size()) {
        last = CharacterWidth(separator, i);
        i += last;
    }
    const auto back = separator.empty() ? 0 : static_cast<unsigned char>(separator.back());
    return !(last == 1 && back >= 0x81 && back <= 0xFE);
}

// Where each character of the text begins.
std::vector<bool> CharacterStarts(std::string_view text)
{
    std::vector<bool> starts(text.size() + 1, false);
    for (std::size_t i = 0; i < text.size(); i += CharacterWidth(text, i))
        starts[i] = true;
    return starts;
}

void CheckSplit(std::string_view text, std::string_view separator)
{
    const std::vector<bool> starts = CharacterStarts(text);
    std::vector<std::string_view> pieces;
    std::size_t position = 0;
    for (std::size_t match = FindSeparator(text, separator, 0); match != std::string_view::npos;
         match = FindSeparator(text, separator, position)) {
        FuzzCheck(match >= position && starts[match], "a separator is found where a character begins");
        FuzzCheck(text.substr(match, separator.size()) == separator, "what is found is the separator");
        for (std::size_t i = position; i < match; ++i)
            FuzzCheck(!starts[i] || text.substr(i, separator.size()) != separator, "the first separator is found");
        pieces.push_back(text.substr(position, match - position));
        position = match + separator.size();
    }
    pieces.push_back(text.substr(position));

    const int count = PieceCount(text, separator);
    FuzzCheck(count >= 1 && static_cast<std::size_t>(count) == pieces.size(), "PieceCount counts the pieces");
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        joined.append(i == 0 ? "" : separator).append(pieces[i]);
    FuzzCheck(joined == text, "the pieces joined give the text");
    // Piece walks from the start each time: look at the first and last few only.
    for (int n = 0; n < count; ++n) {
        if (n >= 4 && n < count - 4)
            n = count - 4;
        FuzzCheck(Piece(text, separator, n) == pieces[static_cast<std::size_t>(n)], "Piece gives piece n");
    }
    FuzzCheck(Piece(text, separator, count).empty(), "no piece beyond the last");
}

void CheckTrim(std::string_view text)
{
    const std::string trimmed = TrimText(text);
    FuzzCheck(text.find(trimmed) != std::string_view::npos, "the trimmed text is part of the text");
    FuzzCheck(trimmed.empty() || (!IsBlank(trimmed.front()) && !IsBlank(trimmed.back())), "no blank at an end");
    FuzzCheck(TrimText(trimmed) == trimmed, "trimming twice changes nothing");
    std::size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    FuzzCheck(text.substr(begin, trimmed.size()) == trimmed, "only leading blanks go from the front");
}

}  // namespace

// Input: one byte giving the separator's length (0 to 3), the separator, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t length = data[0] % 4;
    if (size < 1 + length)
        return 0;
    const std::string_view input = FuzzText(data, size);
    const std::string_view separator = input.substr(1, length);
    const std::string_view text = input.substr(1 + length);
    if (IsWholeCharacters(separator))
        CheckSplit(text, separator);
    CheckTrim(text);
    return 0;
}
