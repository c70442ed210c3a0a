#include "common/EnvScope.h"

#include "db/CServerLock.h"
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

// The driver table is the one place that knows a driver: every kind has its own row, a
// library named with a row's marks is that row's driver (no earlier row takes it), and what
// one particular relies on is there (a driver that batches can undo to a savepoint; one that
// keeps its time limit in the connection string has a connection string of its own).
TEST(DriverSetup, EveryKindHasAWholeRowOfItsOwn)
{
    using Kind = OdbcDriverKind;
    for (const Kind kind : {Kind::unknown, Kind::freetds, Kind::psqlodbc, Kind::sqlite, Kind::mdbtools}) {
        const OdbcDriver& row = DriverOf(kind);
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.kind, kind);
        std::string library = "/usr/lib/odbc/lib";
        for (const std::string& mark : row.libraryMarks)
            library += mark + "-";
        EXPECT_EQ(DriverKindOfLibrary(library + ".so"), kind) << library;
        if (row.batches.statements > 1) {
            EXPECT_GT(row.batches.bytes, 0u);
            const SavepointSyntax& savepoint = row.batches.savepoint;
            for (const std::string& statement : {savepoint.set, savepoint.undoTo})
                EXPECT_NE(statement.find("%s"), std::string::npos) << statement;
            EXPECT_TRUE(savepoint.release.empty() || savepoint.release.find("%s") != std::string::npos);
            EXPECT_EQ(row.batches.parseOnlyOn.empty(), row.batches.parseOnlyOff.empty());
        }
        if (row.timeLimit == OdbcTimeLimit::lockWait || row.timeLimit == OdbcTimeLimit::session) {
            EXPECT_NE(DriverConnectString("Driver=x;Database=y;", kind, 2), "Driver=x;Database=y;");
        }
    }
    // A driver not known is sent nothing that belongs to another server.
    const OdbcDriver& unknown = DriverOf(Kind::unknown);
    EXPECT_FALSE(unknown.serverLock.has_value());
    EXPECT_EQ(unknown.batches.statements, 1u);
    EXPECT_TRUE(unknown.commitChecks.empty());
    EXPECT_TRUE(unknown.exactValueStatements.empty());
    EXPECT_TRUE(unknown.identityInsert.on.empty() && unknown.identityInsert.clause.empty());
}

// Every answer a server's lock statement may give means one thing: a grant, the lock held by
// another session, or no grant for another reason that the messages name with the number.
TEST(DriverSetup, EveryAnswerOfTheLockStatementIsMapped)
{
    using Meaning = LockAnswerMeaning;
    const struct {
        OdbcDriverKind kind;
        const char* answer;
        Meaning meaning;
        const char* words;
    } cases[] = {
        {OdbcDriverKind::freetds, "0", Meaning::granted, "granted"},
        {OdbcDriverKind::freetds, "1", Meaning::granted, "granted after a wait"},
        {OdbcDriverKind::freetds, "-1", Meaning::heldElsewhere, "the request timed out: another session holds it"},
        {OdbcDriverKind::freetds, "-2", Meaning::notGranted, "the request was cancelled"},
        {OdbcDriverKind::freetds, "-3", Meaning::notGranted, "the request was chosen as a deadlock victim"},
        {OdbcDriverKind::freetds, "-999", Meaning::notGranted, "a parameter validation or other call error"},
        {OdbcDriverKind::freetds, "-4", Meaning::notGranted, "an answer the server does not document"},
        {OdbcDriverKind::freetds, "", Meaning::notGranted, "an answer the server does not document"},
        {OdbcDriverKind::psqlodbc, "0", Meaning::granted, "granted"},
        {OdbcDriverKind::psqlodbc, "-1", Meaning::heldElsewhere, "another session holds it"},
        {OdbcDriverKind::psqlodbc, "1", Meaning::notGranted, "an answer the server does not document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DriverOf(c.kind).label + " answers '" + c.answer + "'");
        const LockAnswer meaning = MeaningOfLockAnswer(*DriverOf(c.kind).serverLock, c.answer);
        EXPECT_EQ(meaning.meaning, c.meaning);
        EXPECT_EQ(meaning.words, c.words);
    }
}

// The catalogue is asked about a table by a name that stays one name whatever it holds; the
// drivers that report identity columns themselves are not made to ask.
TEST(DriverSetup, IdentityColumnsAreAskedOfTheCatalogueOnlyWhereTheDriverMayNotSay)
{
    const auto query = DriverOf(OdbcDriverKind::freetds).identityColumnsQuery;
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query("options"),
              "SELECT name FROM sys.columns WHERE object_id = OBJECT_ID(QUOTENAME(N'options')) AND is_identity = 1");
    EXPECT_EQ(query("t'); DROP TABLE x; --"), "SELECT name FROM sys.columns WHERE object_id = "
                                              "OBJECT_ID(QUOTENAME(N't''); DROP TABLE x; --')) AND is_identity = 1");
    for (const OdbcDriverKind kind :
         {OdbcDriverKind::psqlodbc, OdbcDriverKind::sqlite, OdbcDriverKind::mdbtools, OdbcDriverKind::unknown})
        EXPECT_EQ(DriverOf(kind).identityColumnsQuery, nullptr) << DriverOf(kind).label;
}

}  // namespace
