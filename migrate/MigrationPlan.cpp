/*
 * Turns the constant rows of kMigrationRows into one shared list of owning strings, which the
 * lookups read in copy order.
 */
#include "migrate/MigrationPlan.h"

#include <algorithm>

const std::vector<MigrationTable>& MigrationPlan()
{
    // Built on the first call and kept until the program ends, so the pointers FindMigrationTable
    // returns stay valid.
    static const std::vector<MigrationTable> plan = [] {
        std::vector<MigrationTable> tables;
        for (const MigrationPlanRow& row : kMigrationRows)
            tables.push_back({row.table, {row.columns.begin(), row.columns.end()}, row.failureTrace});
        return tables;
    }();
    return plan;
}

std::vector<std::string> PlannedTables()
{
    std::vector<std::string> tables;
    for (const MigrationTable& step : MigrationPlan())
        tables.push_back(step.table);
    return tables;
}

// The name must match exactly, case included.
const MigrationTable* FindMigrationTable(std::string_view table)
{
    const std::vector<MigrationTable>& plan = MigrationPlan();
    const auto found =
        std::find_if(plan.begin(), plan.end(), [&](const MigrationTable& step) { return step.table == table; });
    return found == plan.end() ? nullptr : &*found;
}
