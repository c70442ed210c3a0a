#pragma once
#include <string>
#include <vector>

// One table the migration copies from system.csb: the same name on both sides, exactly
// these columns in this order, and the trace written when it fails.
struct MigrationTable {
    std::string table;
    std::vector<std::string> columns;
    std::string failureTrace;
};

// The ten tables in the order they are copied.
const std::vector<MigrationTable>& MigrationPlan();

// The names of those tables, in that order.
std::vector<std::string> PlannedTables();
