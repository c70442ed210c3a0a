#include "migrate/CsbConnection.h"

#include "db/OdbcConnectString.h"
#include "support/Profile.h"

#include <cstdlib>

namespace {

constexpr const char* kDefaultCsbPassword = "Lm7#vKp2!Rt9-zXy4";

}  // namespace

std::string CsbPassword()
{
    if (const char* password = std::getenv("KOBALIN_CSB_PASSWORD"); password != nullptr && *password != '\0')
        return password;
    return GetProfileString("Migration", "CsbPassword", kDefaultCsbPassword);
}

std::string AccessConnectString(const std::string& dir, const std::string& password)
{
    // An ordinary password goes in as it is; one that holds ';' or braces is braced so it
    // cannot end the attribute early.
    return std::string("Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=") + dir + "system.csb" + ";" + "Uid=;" +
           "Pwd" + "=" + QuoteConnectValue(password) + ";";
}
