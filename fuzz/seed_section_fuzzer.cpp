// Cutting a table's section out of a seed text: never reads outside the text, and what it
// gives is the selected table's section, trimmed, with only the keyed rows when a key is set.
#include "FuzzCheck.h"
#include "seed/CSeedTable.h"
#include "support/Tokenizer.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text, const std::string& separator)
{
    std::vector<std::string> lines;
    const int count = PieceCount(text, separator);
    std::size_t position = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t match = FindSeparator(text, separator, position);
        const std::size_t end = match == std::string::npos ? text.size() : match;
        lines.push_back(text.substr(position, end - position));
        position = end + separator.size();
    }
    return lines;
}

void CheckSection(const CSeedTable& seed)
{
    const std::vector<std::string> lines = Lines(seed.m_sectionText, seed.m_lineSep);
    FuzzCheck(lines.size() >= 2 || (seed.m_selection.size() == 1 && !lines.empty()), "a section has its name line");
    if (seed.m_selection.size() == 1) {
        FuzzCheck(lines[0] == TrimText(seed.m_selection[0]), "the section is the selected table's");
        for (std::size_t i = 1; i < lines.size(); ++i)
            FuzzCheck(!lines[i].empty() && TrimText(lines[i]) == lines[i], "whole-table lines are trimmed");
        return;
    }
    FuzzCheck(lines[0] == seed.m_selection[0], "the section is the selected table's");
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string& row = lines[i];
        FuzzCheck(TrimText(Piece(row, seed.m_fieldSep, 0)) == seed.m_selection[1], "a keyed row has the key");
    }
}

}  // namespace

// Input: a first byte choosing how many selection entries follow (0 to 3), the entries
// one a line, then the seed text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t entries = data[0] % 4;
    std::string_view rest = FuzzText(data, size).substr(1);
    std::vector<std::string> selection;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            return 0;
        selection.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }

    CSeedTable seed{std::string(rest)};
    seed.ClearSelection();
    for (const std::string& value : selection)
        seed.AddSelection(value);
    const int result = seed.ExtractSection();
    FuzzCheck(result == 1 || result == -1, "ExtractSection returns 1 or -1");
    if (result == -1) {
        FuzzCheck(seed.m_sectionText.empty(), "no section is empty");
        return 0;
    }
    FuzzCheck(entries == 1 || entries == 2, "a section needs one or two selection entries");
    CheckSection(seed);
    const std::string first = seed.m_sectionText;
    FuzzCheck(seed.ExtractSection() == 1 && seed.m_sectionText == first, "extracting again gives the same");
    return 0;
}
