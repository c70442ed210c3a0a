#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

// One section of the seed data text as it stands in the file, blank lines counted apart.
struct SeedSection {
    std::string name;
    std::string header;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
    std::vector<std::vector<std::string>> values;
    int blankLines = 0;
    bool blankAtEdge = false;  // a blank line right after the header or at the section's end

    // Index of a header column, or -1.
    int Column(std::string_view column) const;
    // Every row's value of one column.
    std::vector<std::string> ColumnValues(std::string_view column) const;
};

// The seed data text, read once from the source tree.
struct SeedText {
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<SeedSection> sections;
    std::string beforeFirstMarker;

    const SeedSection* Find(std::string_view name) const;
};

const SeedText& BuiltInSeedText();

std::vector<std::string> SplitText(const std::string& text, std::string_view separator);

// A column of the demo schema: its type name and the numbers in its parentheses.
struct SchemaColumn {
    std::string type;
    int length = 0;
    int scale = 0;
};
using SchemaTable = std::map<std::string, SchemaColumn>;

const std::map<std::string, SchemaTable>& DemoSchemaTables();
