/*
 * Puts PlannedTables first and appends the restored tables FindMigrationTable does not find, so
 * shared tables keep their migration place.
 */
#include "jobs/RunTables.h"

#include "migrate/MigrationPlan.h"
#include "seed/RestorePlan.h"

std::vector<std::string> MigratedFirstTables()
{
    std::vector<std::string> order = PlannedTables();
    for (const std::string& table : RestoredTables()) {
        if (FindMigrationTable(table) == nullptr)
            order.push_back(table);
    }
    return order;
}
