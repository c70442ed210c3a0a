#pragma once
#include "db/TableColumn.h"

#include <string>
#include <vector>

// A checksum over a table's rows that does not depend on their order: a server hands rows
// back in an order of its own, so what an undo wrote is compared with what it read back as
// a set (with each row as often as it stands). Each row is a CSha256 of its values.
class CRowSetDigest {
public:
    void Add(const TableRow& row);
    long long Rows() const { return static_cast<long long>(m_rows.size()); }
    // The checksum (64 hexadecimal digits) of the rows added so far.
    std::string HexDigest() const;

private:
    std::vector<std::string> m_rows;
};
