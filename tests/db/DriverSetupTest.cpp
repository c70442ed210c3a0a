#include "common/EnvScope.h"

#include "db/OdbcDriver.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DriverSetup, RegistrationTellsWhichDriverStandsBehindAName)
{
    // The test run registers SQLite ODBC as "SQL Server" and mdbtools for Access.
    EXPECT_EQ(DriverKindOf(ParseConnectString("Driver={SQL Server};Database=x;")), OdbcDriverKind::sqlite);
    EXPECT_EQ(DriverKindOf(ParseConnectString("Driver={Microsoft Access Driver (*.mdb)};Dbq=x;")),
              OdbcDriverKind::mdbtools);
    EXPECT_EQ(DriverKindOf(ParseConnectString("Driver={No Such Driver};")), OdbcDriverKind::unknown);
    EXPECT_EQ(DriverKindOf(ParseConnectString("Driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;")),
              OdbcDriverKind::freetds);
    EXPECT_EQ(DriverKindOfLibrary("/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so"), OdbcDriverKind::psqlodbc);
    EXPECT_EQ(DriverKindOfLibrary("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"), OdbcDriverKind::sqlite);
}

TEST(DriverSetup, RegistrationBesideTheExecutableIsUsedOnlyWhenNoneIsConfigured)
{
    TempDir withFile;
    WriteFileBytes(withFile.file("odbcinst.ini"), "[SQL Server]\nDriver=/x.so\n");
    TempDir withoutFile;
    {
        EnvScope sys("ODBCSYSINI", std::nullopt);
        EnvScope ini("ODBCINSTINI", std::nullopt);
        UseInstallationRegistration(withoutFile.path());
        EXPECT_EQ(EnvValue("ODBCSYSINI"), "<unset>");
        UseInstallationRegistration(withFile.path());
        EXPECT_EQ(EnvValue("ODBCSYSINI"), withFile.path());
        EXPECT_EQ(EnvValue("ODBCINSTINI"), "odbcinst.ini");
    }
    {
        EnvScope sys("ODBCSYSINI", "/operator/dir");
        EnvScope ini("ODBCINSTINI", "mine.ini");
        UseInstallationRegistration(withFile.path());
        EXPECT_EQ(EnvValue("ODBCSYSINI"), "/operator/dir");
        EXPECT_EQ(EnvValue("ODBCINSTINI"), "mine.ini");
    }
}

struct EnvCase {
    const char* name;
    OdbcDriverKind kind;
    const char* variable;
    std::optional<std::string> before;
    std::string after;
};

TEST(DriverSetup, DriversAreToldToSpeakGbkUnlessTheOperatorChoseOtherwise)
{
    const std::vector<EnvCase> cases = {
        {"psqlodbc client encoding", OdbcDriverKind::psqlodbc, "PGCLIENTENCODING", std::nullopt, "GBK"},
        {"operator's client encoding kept", OdbcDriverKind::psqlodbc, "PGCLIENTENCODING", "UTF8", "UTF8"},
        {"mdbtools output charset", OdbcDriverKind::mdbtools, "MDBICONV", std::nullopt, "GBK"},
        {"operator's mdbtools charset kept", OdbcDriverKind::mdbtools, "MDBICONV", "GB18030", "GB18030"},
        {"Access 97 charset", OdbcDriverKind::mdbtools, "MDB_JET3_CHARSET", std::nullopt, "CP936"},
        {"TDS version pinned", OdbcDriverKind::freetds, "TDSVER", std::nullopt, "7.4"},
        {"operator's 7.x version kept", OdbcDriverKind::freetds, "TDSVER", "7.3", "7.3"},
        // "auto" and 5.0 would send the password in clear text.
        {"auto overruled", OdbcDriverKind::freetds, "TDSVER", "auto", "7.4"},
        {"5.0 overruled", OdbcDriverKind::freetds, "TDSVER", "5.0", "7.4"},
        {"sqlite needs nothing", OdbcDriverKind::sqlite, "PGCLIENTENCODING", std::nullopt, "<unset>"},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnvScope scope(c.variable, c.before);
        PrepareDriverEnvironment(c.kind);
        EXPECT_EQ(EnvValue(c.variable), c.after);
    }
}

}  // namespace
