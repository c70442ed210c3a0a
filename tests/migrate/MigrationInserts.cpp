/*
 * Walks the migration plan table by table, reads each from the source and collects the INSERT
 * texts the reader composes instead of running them, so that tests can compare them with what a
 * move traced.
 */
#include "MigrationInserts.h"

#include "migrate/CTableReader.h"
#include "migrate/MigrationPlan.h"

namespace {

void AddInserts(CDatabase& source, const MigrationTable& step, std::vector<MigrationInsert>& inserts)
{
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < step.columns.size(); ++i)
        select += (i == 0 ? "" : ",") + step.columns[i];
    CTableReader reader(source, step.table, step.columns, select + " FROM " + step.table);
    // The first item of another kind ends the loop, so a source that breaks off still yields the
    // INSERTs read before that point.
    for (SourceItem item = reader.Next(); item.kind == SourceItem::insert; item = reader.Next())
        inserts.push_back({step.table, std::move(item.statement)});
}

}  // namespace

std::vector<MigrationInsert> MigrationInserts(CDatabase& source)
{
    std::vector<MigrationInsert> inserts;
    for (const MigrationTable& step : MigrationPlan())
        AddInserts(source, step, inserts);
    return inserts;
}

std::vector<std::string> MigrationInserts(CDatabase& source, const std::string& table)
{
    std::vector<std::string> statements;
    // Reads the whole plan even for one table; the list is a temporary, so its texts can be moved
    // out.
    for (MigrationInsert& insert : MigrationInserts(source))
        if (insert.table == table)
            statements.push_back(std::move(insert.statement));
    return statements;
}
