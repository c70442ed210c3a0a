#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Access files made from the reference fixtures for what no fixture shows. A table is found
// by its columns: the definition page (Jet 4: a page that starts with 0x02 0x01) that holds
// exactly that many columns, under those names (UTF-16). It keeps the table's record count
// at offset 16, which the driver answers for SELECT COUNT(*) without reading the records.

// The record count that the definition of the table with these columns keeps.
std::uint32_t StoredCount(const std::string& bytes, const std::vector<std::string>& columns);

// Makes that definition keep `count`, as a damaged file would; the records stay as they are.
void SetStoredCount(std::string& bytes, const std::vector<std::string>& columns, std::uint32_t count);
