#include "settings/Settings.h"
#include "db/CDatabase.h"
#include "support/ModuleDir.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// This program lies in a directory with its own odbcinst.ini, and its run names no
// registration: preparing the drivers at start must have found the file beside the executable.
TEST(InstallDir, RegistrationBesideTheExecutableIsUsed)
{
    ASSERT_NE(std::getenv("ODBCSYSINI"), nullptr);
    ASSERT_EQ(std::string(std::getenv("ODBCSYSINI")), GetExecutableDir());
    TempDir dir;
    const ConnectionSettings settings{"localhost", dir.file("server.db"), "", ""};
    CDatabase db;
    db.OpenEx(ServerConnectString(settings));
    EXPECT_EQ(QueryRows(db, "SELECT 7"), (std::vector<Row>{{"7"}}));
}

}  // namespace
