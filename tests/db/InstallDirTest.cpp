#include "settings/Settings.h"
#include "db/CDatabase.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// This program lies in a directory with its own odbcinst.ini, and its run names no
// registration: the layer must find the file beside the executable by itself.
TEST(InstallDir, RegistrationBesideTheExecutableIsUsed)
{
    ASSERT_EQ(std::getenv("ODBCSYSINI"), nullptr);
    TempDir dir;
    const ConnectionSettings settings{"localhost", dir.file("server.db"), "", ""};
    CDatabase db;
    db.OpenEx(ServerConnectString(settings), CDatabase::noOdbcDialog);
    EXPECT_EQ(QueryRows(db, "SELECT 7"), (std::vector<Row>{{"7"}}));
}

}  // namespace
