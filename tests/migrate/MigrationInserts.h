#pragma once
#include "db/CDatabase.h"

#include <string>
#include <vector>

// One INSERT of the migration and the table it writes.
struct MigrationInsert {
    std::string table;
    std::string statement;
};

// Every INSERT the migration runs for this Access file, in the order it runs them.
std::vector<MigrationInsert> MigrationInserts(CDatabase& source);
// Those of one table.
std::vector<std::string> MigrationInserts(CDatabase& source, const std::string& table);
