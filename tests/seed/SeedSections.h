#pragma once
#include <map>
#include <string>
#include <vector>

// The seed data text read the plain way, to check the restore against: sections by table
// name (the first one of a name), each with its column names and rows of values.
struct SeedSection {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

std::map<std::string, SeedSection> ParseSeedText(const std::string& text);

// Splits at every occurrence of the separator (bytes; the seed text's separators never
// occur inside its Chinese characters).
std::vector<std::string> SplitAll(const std::string& text, const std::string& separator);
