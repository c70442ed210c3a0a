/*
 * Points the SQLite ODBC driver at a database file in two ways: by a connection string naming the
 * driver library, or by driver manager files written into a directory.
 */
#include "common/AccessStandIn.h"

#include "db/OdbcDriver.h"
#include "common/TempDir.h"

#include <filesystem>

namespace {

const std::string kSqliteDriver = std::string(KOBALIN_ODBC_DRIVER_DIR) + "/libsqlite3odbc.so";

}  // namespace

std::string StandInConnectString(const std::string& database)
{
    return "Driver=" + kSqliteDriver + ";Database=" + database + ";StepAPI=1;";
}

void RegisterStandInAccessDriver(const std::string& dir, const std::string& database)
{
    const std::string link = dir + "/libaccess-standin.so";
    // create_symlink throws when the name is taken, so a second call on the same directory needs
    // the old link gone; removing a missing one is no error.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(kSqliteDriver, link);
    WriteFileBytes(dir + "/odbcinst.ini", "[SQL Server]\nDriver=" + RegisteredDriverLibrary("SQL Server") +
                                              "\n\n[Microsoft Access Driver (*.mdb)]\nDriver=" + link + "\n");
    WriteFileBytes(dir + "/odbc.ini",
                   "['']\nDriver=Microsoft Access Driver (*.mdb)\nDatabase=" + database + "\nStepAPI=1\n");
}
