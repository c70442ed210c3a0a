/*
 * Finds a table's definition page in the raw bytes of an Access file, then reads or overwrites the
 * four-byte record count there, changing the string in place without altering its length.
 */
#include "CsbFixture.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kCountAt = 16;
constexpr std::size_t kColumnCountAt = 45;

std::uint32_t Little(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    // Highest byte first, so 0x10 0x00 yields 16; the cast stops bytes above 0x7F from
    // sign-extending.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::string Utf16(const std::string& ascii)
{
    std::string text;
    for (const char c : ascii)
        text.append({c, '\0'});
    return text;
}

// Where the definition page of the table starts; the test fails unless exactly one matches.
std::size_t DefinitionPage(const std::string& bytes, const std::vector<std::string>& columns)
{
    std::vector<std::size_t> found;
    // Whole pages only, which keeps the header reads below in range; a shorter tail is skipped.
    for (std::size_t at = 0; at + kPage <= bytes.size(); at += kPage) {
        if (bytes[at] != 2 || bytes[at + 1] != 1 || Little(bytes, at + kColumnCountAt, 2) != columns.size())
            continue;
        const std::string page = bytes.substr(at, kPage);
        bool all = true;
        for (const std::string& column : columns)
            all = all && page.find(Utf16(column)) != std::string::npos;
        if (all)
            found.push_back(at);
    }
    EXPECT_EQ(found.size(), 1U) << "definition pages for " << columns.front() << ", ...";
    // EXPECT_EQ does not stop the test, so without a match callers go on with the first page.
    return found.empty() ? 0 : found.front();
}

}  // namespace

std::uint32_t StoredCount(const std::string& bytes, const std::vector<std::string>& columns)
{
    return Little(bytes, DefinitionPage(bytes, columns) + kCountAt, 4);
}

void SetStoredCount(std::string& bytes, const std::vector<std::string>& columns, std::uint32_t count)
{
    const std::size_t at = DefinitionPage(bytes, columns) + kCountAt;
    // Lowest byte first, the order Little reads back: 17 is stored as 0x11 0x00 0x00 0x00.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(count >> (8 * i) & 0xFF);
}
