#include "migrate/MigrationPlan.h"
#include "seed/RestorePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool Holds(const std::vector<std::string>& tables, const std::string& table)
{
    return std::find(tables.begin(), tables.end(), table) != tables.end();
}

// The snapshot and the undo take the restore's tables: a table only the migration copied
// would be changed by a run with no copy kept, and never put back by an undo.
TEST(Plans, EveryMigratedTableIsOneTheRestoreReplaces)
{
    for (const MigrationTable& step : MigrationPlan())
        EXPECT_TRUE(Holds(RestoredTables(), step.table)) << step.table;
}

// The restore and the preflight check read each table's columns from the built-in data: a
// table of the plan without its section there would be left alone with a box by every restore.
TEST(Plans, TheBuiltInDataHoldsEveryRestoredTable)
{
    for (const std::string& table : RestoredTables())
        EXPECT_FALSE(BuiltInColumns(table).empty()) << table;
}

}  // namespace
