#pragma once
#include <optional>
#include <string>
#include <vector>

// One column of a table as the server describes it in a result set.
struct TableColumn {
    std::string name;
    std::string typeName;   // the server's own name for the type, as the driver gives it
    int sqlType = 0;        // the concise SQL type (SQL_VARCHAR, SQL_TYPE_TIMESTAMP, ...)
    long long size = 0;     // column size: characters, digits or bytes
    int digits = 0;         // decimal digits (fractions of a second for times)
    int nullable = 0;       // SQL_NO_NULLS, SQL_NULLABLE or SQL_NULLABLE_UNKNOWN
    bool identity = false;  // the server numbers it itself (identity, serial, autoincrement)

    bool operator==(const TableColumn&) const = default;
};

// A row of values in column order; NULL as nullopt, apart from ''.
using TableRow = std::vector<std::optional<std::string>>;

// Whether values of the SQL type are bytes (read and bound as SQL_C_BINARY) rather than text.
bool IsBinarySqlType(int sqlType);
