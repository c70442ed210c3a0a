/*
 * Turns the seed data text and the demo schema script into structures the tests can query. The
 * seed text is cut at CR LF, and each marker line opens a section whose next two lines are its
 * name and header; the remaining lines are rows or counted blanks. The schema script becomes a map
 * from table to column to type and sizes. Both results are built on first use and kept in
 * function-local statics, so references and pointers into them stay valid between tests.
 */
#include "res/SeedText.h"

#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <regex>

namespace {

const std::string kMarker = "[table]";

SeedText ParseSeedText(std::string bytes)
{
    SeedText seed;
    seed.bytes = std::move(bytes);
    seed.lines = SplitText(seed.bytes, "\r\n");
    SeedSection* section = nullptr;
    int lineInSection = 0;
    bool lastWasBlank = false;
    for (const std::string& line : seed.lines) {
        if (line == kMarker) {
            if (section != nullptr && lastWasBlank)
                section->blankAtEdge = true;
            // Growing the vector can move the earlier sections, so the pointer is taken afresh
            // here, after the previous section's trailing blank has been recorded.
            section = &seed.sections.emplace_back();
            lineInSection = 0;
            lastWasBlank = false;
            continue;
        }
        if (section == nullptr) {
            // Lines are joined without separators, so blank lines ahead of the first marker leave
            // no trace here.
            seed.beforeFirstMarker += line;
            continue;
        }
        if (lineInSection == 0) {
            section->name = line;
        } else if (lineInSection == 1) {
            section->header = line;
            section->columns = SplitText(line, ",");
        } else if (line.empty()) {
            ++section->blankLines;
            if (section->rows.empty())
                section->blankAtEdge = true;
        } else {
            section->rows.push_back(line);
            section->values.push_back(SplitText(line, ","));
        }
        // Only lines after the name and header count as blank. Text ending in CR LF yields a final
        // empty piece, which therefore marks the last section's edge.
        lastWasBlank = lineInSection >= 2 && line.empty();
        ++lineInSection;
    }
    if (section != nullptr && lastWasBlank)
        section->blankAtEdge = true;
    return seed;
}

std::map<std::string, SchemaTable> ParseSchema(const std::string& script)
{
    static const std::regex table(R"(^CREATE TABLE (\w+) \($)");
    static const std::regex column(R"(^\s+(\w+) (\w+)(?:\((\d+)(?:,(\d+))?\))?)");
    std::map<std::string, SchemaTable> tables;
    SchemaTable* current = nullptr;
    for (std::string line : SplitText(script, "\n")) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch match;
        if (std::regex_match(line, match, table)) {
            current = &tables[match[1]];
        } else if (line.starts_with(")")) {
            // Lines between two tables must not be read as columns of the one just closed.
            current = nullptr;
        } else if (current != nullptr && std::regex_search(line, match, column) && match[1] != "PRIMARY") {
            SchemaColumn& entry = (*current)[match[1]];
            entry.type = match[2];
            // For numeric(8,2) the length is 8 and the scale 2; a type without parentheses gets 0
            // for both.
            entry.length = match[3].matched ? std::stoi(match[3]) : 0;
            entry.scale = match[4].matched ? std::stoi(match[4]) : 0;
        }
    }
    return tables;
}

}  // namespace

std::vector<std::string> SplitText(const std::string& text, std::string_view separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            // The rest after the last separator is kept even when empty: "a,b," gives three pieces
            // and an empty text gives one.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

int SeedSection::Column(std::string_view column) const
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == column)
            return static_cast<int>(i);
    return -1;
}

std::vector<std::string> SeedSection::ColumnValues(std::string_view column) const
{
    const int index = Column(column);
    std::vector<std::string> result;
    // A short row or an unknown column yields an empty string, so the result keeps one entry per
    // row.
    for (const auto& row : values)
        result.push_back(index >= 0 && index < static_cast<int>(row.size()) ? row[index] : std::string());
    return result;
}

const SeedSection* SeedText::Find(std::string_view name) const
{
    for (const SeedSection& section : sections)
        if (section.name == name)
            return &section;
    return nullptr;
}

const SeedText& BuiltInSeedText()
{
    static const SeedText seed = ParseSeedText(ReadFileBytes(SourceFile("res/sysdata.txt")));
    return seed;
}

const std::map<std::string, SchemaTable>& DemoSchemaTables()
{
    static const std::map<std::string, SchemaTable> tables =
        ParseSchema(ReadFileBytes(SourceFile("res/demo-schema.sql")));
    return tables;
}
