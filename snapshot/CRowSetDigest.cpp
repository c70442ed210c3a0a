/*
 * Keeps a running 256-bit sum of row digests, so that Add may be called in any order and HexDigest
 * read at any point without ending the sum.
 */
#include "snapshot/CRowSetDigest.h"

#include "snapshot/CSha256.h"

#include <cstdio>

void CRowSetDigest::Add(const TableRow& row)
{
    CSha256 sha;
    for (const std::optional<std::string>& value : row)
        sha.AddField(value ? std::optional<std::string_view>(*value) : std::nullopt);
    const std::string hex = sha.HexDigest();
    unsigned carry = 0;
    for (std::size_t limb = m_sum.size(); limb-- > 0;) {
        const std::uint64_t part = std::stoull(hex.substr(limb * 16, 16), nullptr, 16);
        const std::uint64_t sum = m_sum[limb] + part;
        // An unsigned sum that wrapped is smaller than what was added: ffffffffffffffff plus 1
        // gives 0 and carries 1 into the next higher limb.
        const unsigned overflow = sum < part ? 1U : 0U;
        m_sum[limb] = sum + carry;
        carry = overflow | (m_sum[limb] < sum ? 1U : 0U);
    }
    ++m_rows;
}

std::string CRowSetDigest::HexDigest() const
{
    std::string hex;
    for (const std::uint64_t limb : m_sum) {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(limb));
        hex += text;
    }
    return hex;
}
