#pragma once
#include "db/TableColumn.h"

#include <array>
#include <cstdint>
#include <string>

// A checksum over a table's rows that does not depend on their order: a server hands rows
// back in an order of its own, so what an undo wrote is compared with what it read back as
// a set (with each row as often as it stands). Each row is a CSha256 of its values; the
// checksum is their sum modulo 2^256, so that it takes no memory per row.
class CRowSetDigest {
public:
    void Add(const TableRow& row);
    long long Rows() const { return m_rows; }
    // The checksum (64 hexadecimal digits) of the rows added so far.
    std::string HexDigest() const;

private:
    std::array<std::uint64_t, 4> m_sum{};  // most significant first
    long long m_rows = 0;
};
