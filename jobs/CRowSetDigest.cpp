/*
 * Computes a checksum of a set of rows in two stages: Add hashes each row and keeps only its
 * digest, and HexDigest hashes the sorted digests.
 */
#include "jobs/CRowSetDigest.h"

#include "jobs/CSha256.h"

#include <algorithm>

void CRowSetDigest::Add(const TableRow& row)
{
    CSha256 sha;
    for (const std::optional<std::string>& value : row)
        sha.AddField(value ? std::optional<std::string_view>(*value) : std::nullopt);
    m_rows.push_back(sha.HexDigest());
}

std::string CRowSetDigest::HexDigest() const
{
    // A copy is sorted, so more rows can be added afterwards. Rows A, B, A and A, A, B give the
    // same result, while A, B does not.
    std::vector<std::string> sorted = m_rows;
    std::sort(sorted.begin(), sorted.end());
    CSha256 sha;
    for (const std::string& row : sorted)
        sha.AddField(row);
    return sha.HexDigest();
}
