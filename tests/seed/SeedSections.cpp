/*
 * Parses seed text in three splits: at the "[table]" marker lines into pieces, each piece into
 * lines, and each line into values at its commas.
 */
#include "SeedSections.h"

// N separators give N + 1 parts, empty ones included: "a,,b" yields "a", "", "b", and an empty
// text yields one empty part. The separator must not be empty, or start would not advance.
std::vector<std::string> SplitAll(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t match; (match = text.find(separator, start)) != std::string::npos;
         start = match + separator.size())
        parts.push_back(text.substr(start, match - start));
    parts.push_back(text.substr(start));
    return parts;
}

namespace {

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    const std::size_t begin = text.find_first_not_of(blanks);
    return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

}  // namespace

std::map<std::string, SeedSection> ParseSeedText(const std::string& text)
{
    std::map<std::string, SeedSection> sections;
    for (const std::string& piece : SplitAll(text, "[table]\r\n")) {
        const std::vector<std::string> lines = SplitAll(piece, "\r\n");
        // Skips pieces without a name and a column line, such as the empty one before a leading
        // marker.
        if (lines.size() < 2 || sections.count(lines[0]) != 0)
            continue;
        SeedSection& section = sections[lines[0]];
        section.columns = SplitAll(Trim(lines[1]), ",");
        for (std::size_t i = 2; i < lines.size(); ++i) {
            const std::string row = Trim(lines[i]);
            if (!row.empty())
                section.rows.push_back(SplitAll(row, ","));
        }
    }
    return sections;
}
