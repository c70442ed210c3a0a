#include "db/CDatabase.h"
#include "db/TdsServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The tables of the database, from its catalogue, in lower case: the snapshot and the undo
// ask which of the eleven are there. A view is no table.
TEST(TdsCatalogue, TableNamesAreTheDatabasesTablesInLowerCase)
{
    const std::optional<TdsServer> server = TestTdsServer();
    if (!server)
        GTEST_SKIP() << kNoTdsServer;
    CDatabase db;
    db.OpenEx(server->ConnectString("kt_db_tds_catalogue"));
    db.ExecuteSQL("DROP VIEW IF EXISTS kb_view");
    db.ExecuteSQL("DROP TABLE IF EXISTS KB_Mixed");
    db.ExecuteSQL("CREATE TABLE KB_Mixed (id INTEGER)");
    db.ExecuteSQL("CREATE VIEW kb_view AS SELECT id FROM KB_Mixed");
    const std::vector<std::string> names = db.TableNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "kb_mixed"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "kb_view"), names.end());
}

}  // namespace
