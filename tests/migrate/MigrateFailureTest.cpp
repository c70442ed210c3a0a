#include "MigrationInserts.h"
#include "migrate/CMigrate.h"

#include "migrate/CsbConnection.h"
#include "migrate/MigrationPlan.h"
#include "db/CDBException.h"
#include "settings/Settings.h"
#include "common/RunFiles.h"
#include "common/RecordingUI.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "support/Tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The k-th row of a table refused by the server, for every k (and, in the big file, at the
// edges of the batches): the migration traces, logs and rolls back exactly what running its
// INSERTs one at a time gives.

namespace {

struct Refusal {
    std::string statement;
    std::string error;
};

class MigrateFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_settings = TestServerSettings(m_dir);
        std::string error;
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), m_settings, &error), 1) << error;
    }

    void Install(const std::string& fixture)
    {
        std::filesystem::copy_file(FixturePath(fixture), m_dir.file("system.csb"),
                                   std::filesystem::copy_options::overwrite_existing);
        CDatabase source;
        source.OpenEx(AccessConnectString(m_dir.path(), ""));
        m_keys.clear();
        for (const Row& row : QueryRows(source, "SELECT ccode FROM caipu"))
            m_keys.push_back(*row[0]);
        m_inserts = MigrationInserts(source, "caipu");
        ASSERT_EQ(m_inserts.size(), m_keys.size());
    }

    // The INSERTs up to the refused one, one at a time in a transaction that is rolled back.
    Refusal OneAtATime(std::size_t refused) const
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.BeginTrans();
        for (std::size_t k = 0; k <= refused; ++k) {
            try {
                db.ExecuteSQL(m_inserts[k]);
            } catch (const CDBException& e) {
                db.Rollback();
                return {m_inserts[k], e.m_strError};
            }
        }
        db.Rollback();
        ADD_FAILURE() << "nothing refused up to row " << refused;
        return {};
    }

    // A fresh schema where caipu already holds the key of row `refused`.
    void TakeKeyOf(std::size_t refused)
    {
        ApplyDemoSchema(m_settings);
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("INSERT INTO caipu(cname,ccode) VALUES('old','" + DoubleQuotes(m_keys[refused]) + "')");
    }

    void ExpectMigrationRefuses(std::size_t refused)
    {
        SCOPED_TRACE("row " + std::to_string(refused + 1) + " of " + std::to_string(m_keys.size()));
        TakeKeyOf(refused);
        const Refusal expected = OneAtATime(refused);
        RemoveTraceAndLog();
        RecordingUI ui;
        CMigrate migrate(m_installation);
        EXPECT_EQ(migrate.Move(), -1);
        EXPECT_TRUE(ui.Boxes().empty());
        EXPECT_EQ(TraceText(),
                  "MOVE003 - Error: " + expected.error + "\n" + expected.statement + "\nNonmaterial Caipu Error -1\n");
        EXPECT_EQ(LogText(), "Error: " + expected.error + "\n" + expected.statement + "\n\n");
        EXPECT_EQ(migrate.Failure().reason, expected.error);
        for (const MigrationTable& step : MigrationPlan())
            EXPECT_EQ(CountRows(m_settings, step.table), step.table == "caipu" ? 1 : 0) << step.table;
    }

    TempDir m_dir;
    CInstallation m_installation{m_dir.path()};
    ConnectionSettings m_settings;
    std::vector<std::string> m_keys;
    std::vector<std::string> m_inserts;
};

TEST_F(MigrateFailureTest, EveryRowOfCaipu)
{
    Install("system.csb");
    for (std::size_t refused = 0; refused < m_keys.size(); ++refused)
        ExpectMigrationRefuses(refused);
}

// 20,000 rows: the first, both sides of the first batch boundaries, the last.
TEST_F(MigrateFailureTest, RowsOfTheBigFileAtBatchEdges)
{
    Install("system-big.csb");
    ASSERT_EQ(m_keys.size(), 20000U);
    for (const std::size_t refused : {0UL, 255UL, 256UL, 511UL, 512UL, 19999UL})
        ExpectMigrationRefuses(refused);
}

}  // namespace
