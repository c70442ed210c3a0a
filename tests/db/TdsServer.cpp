/*
 * Takes the test server's address and login from the environment, and creates a missing database
 * through master before giving out its connection string.
 */
#include "db/TdsServer.h"

#include "common/TestDatabase.h"
#include "db/CDatabase.h"
#include "settings/Settings.h"

#include <cstdlib>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable reads as empty, since a std::string must not be built from null.
    return value != nullptr ? value : "";
}

}  // namespace

std::optional<TdsServer> TestTdsServer()
{
    const std::string address = Env("KOBALIN_TEST_TDS_SERVER");
    // The address alone decides; an unset user or password is passed on empty.
    if (address.empty())
        return std::nullopt;
    return TdsServer{address, Env("KOBALIN_TEST_TDS_ADMIN_USER"), Env("KOBALIN_TEST_TDS_ADMIN_PASSWORD")};
}

std::string TdsServer::ConnectString(const std::string& database) const
{
    CDatabase master;
    master.OpenEx(ServerConnectString({server, "master", user, password}));
    if (QueryRows(master, "SELECT 1 FROM sys.databases WHERE name = '" + database + "'").empty())
        master.ExecuteSQL("CREATE DATABASE " + database);
    return ServerConnectString({server, database, user, password});
}
