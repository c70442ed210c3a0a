#include "db/TdsServer.h"

#include "common/TestDatabase.h"
#include "db/CDatabase.h"

#include <cstdlib>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// FreeTDS ends a braced value at the first "}" that ";" follows and keeps doubled braces.
std::string Value(const std::string& value)
{
    return value.find(';') == std::string::npos ? value : "{" + value + "}";
}

// FreeTDS takes the port apart from the host.
std::string ServerPart(const TdsServer& server)
{
    return "Driver={SQL Server};Server=" + server.host + (server.port.empty() ? "" : ";Port=" + server.port);
}

}  // namespace

std::optional<TdsServer> TestTdsServer()
{
    const std::string address = Env("KOBALIN_TEST_TDS_SERVER");
    if (address.empty())
        return std::nullopt;
    const std::size_t comma = address.find(',');
    return TdsServer{address.substr(0, comma), comma == std::string::npos ? "" : address.substr(comma + 1),
                     Env("KOBALIN_TEST_TDS_ADMIN_USER"), Env("KOBALIN_TEST_TDS_ADMIN_PASSWORD")};
}

std::string TdsServer::ConnectString(const std::string& database) const
{
    const std::string login = ";Uid=" + Value(user) + ";pwd=" + Value(password) + ";";
    CDatabase master;
    master.OpenEx(ServerPart(*this) + ";Database=master" + login);
    if (QueryRows(master, "SELECT 1 FROM sys.databases WHERE name = '" + database + "'").empty())
        master.ExecuteSQL("CREATE DATABASE " + database);
    return ServerPart(*this) + ";Database=" + database + login;
}
