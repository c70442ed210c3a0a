#include "migrate/CsbConnection.h"

#include "db/OdbcConnectString.h"

std::string AccessConnectString(const std::string& dir, const std::string& password)
{
    return AccessFileConnectString(dir + "system.csb", password);
}

std::string AccessFileConnectString(const std::string& path, const std::string& password)
{
    // An ordinary password goes in as it is; one that holds ';' or braces is braced so it
    // cannot end the attribute early.
    return std::string("Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=") + path + ";" + "Uid=;" + "Pwd" + "=" +
           QuoteConnectValue(password) + ";";
}
