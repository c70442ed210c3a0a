// The k-th data-changing statement of a job refused by the server, for every k: whatever
// statement fails, every table holds its old rows or its complete new ones, and the job
// says so as it documents.
#include "seed/RestoreScreen.h"
#include "seed/SeedDbSupport.h"
#include "seed/SeedSections.h"
#include "migrate/MigrationInserts.h"
#include "migrate/CMigrate.h"
#include "migrate/CsbConnection.h"
#include "migrate/MigrationPlan.h"
#include "seed/CSeedRestore.h"
#include "common/RunFiles.h"
#include "common/FaultInjector.h"
#include "common/GbkText.h"
#include "common/RecordingUI.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "support/Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef KOBALIN_FAULT_EVERY
#define KOBALIN_FAULT_EVERY 1
#endif

namespace {

// The sanitizer build tries every fifth statement and the first and last of each table.
constexpr long kEvery = KOBALIN_FAULT_EVERY;

// One statement of a job: the table it writes (its place in the job's order) and its text.
struct JobStatement {
    std::size_t table;
    std::string text;
};

// The statements whose failure is tried, counted from 1.
std::vector<long> FaultsToTry(const std::vector<JobStatement>& statements)
{
    std::vector<long> faults;
    const long n = static_cast<long>(statements.size());
    for (long k = 1; k <= n; ++k) {
        const std::size_t table = statements[static_cast<std::size_t>(k - 1)].table;
        const bool first = k == 1 || statements[static_cast<std::size_t>(k - 2)].table != table;
        const bool last = k == n || statements[static_cast<std::size_t>(k)].table != table;
        if (k % kEvery == 0 || first || last)
            faults.push_back(k);
    }
    return faults;
}

// The restore's statements in the order it runs them: per table its DELETE, then an INSERT
// per row of the seed data.
std::vector<JobStatement> RestoreStatements(const std::map<std::string, SeedSection>& seed)
{
    std::vector<JobStatement> statements;
    for (std::size_t t = 0; t < kRestoreOrder.size(); ++t) {
        const std::string table = kRestoreOrder[t].table;
        const SeedSection& section = seed.at(table);
        statements.push_back({t, "DELETE FROM " + table + " "});
        std::string columns;
        for (const std::string& column : section.columns)
            columns += (columns.empty() ? "" : ",") + column;
        for (const auto& row : section.rows) {
            std::string values;
            for (const std::string& value : row)
                values += (values.empty() ? "'" : ",'") + DoubleQuotes(value) + "'";
            statements.push_back({t, "INSERT INTO " + table + "(" + columns + ") VALUES(" + values + ")"});
        }
    }
    return statements;
}

// Every row of every table, sorted: enough to tell a table's old rows from its new ones.
using Snapshot = std::map<std::string, std::vector<Row>>;

class FaultInjectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HasTestServer());
        m_settings = TestServerSettings(m_dir);
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), m_settings), 1);
        ApplyDemoSchema(m_settings);
        std::vector<std::string> tables;
        for (const RestoreRow& row : kRestoreOrder)
            tables.push_back(row.table);
        m_injector = std::make_unique<FaultInjector>(m_settings, tables);
        m_refusal = m_injector->Refusal();
    }

    // The old rows back in every table, in the transaction that arms the k-th statement.
    void OldRowsAndFaultAt(long k) { m_injector->ArmAfter(OldRowStatements(), k); }

    Snapshot Take()
    {
        Snapshot snapshot;
        for (const RestoreRow& row : kRestoreOrder) {
            auto rows = QueryRows(m_injector->Db(), std::string("SELECT * FROM ") + row.table);
            std::sort(rows.begin(), rows.end());
            snapshot[row.table] = std::move(rows);
        }
        return snapshot;
    }

    TempDir m_dir;
    CInstallation m_installation{m_dir.path()};
    ConnectionSettings m_settings;
    std::unique_ptr<FaultInjector> m_injector;
    CDBException m_refusal{"", 0, ""};
};

// One transaction per table: the tables before the failing one are restored, it and the
// ones after keep their old rows, and the box names the statement with the server's words.
TEST_F(FaultInjectionTest, RestoreStopsCleanlyAtEveryStatement)
{
    const std::vector<JobStatement> statements =
        RestoreStatements(ParseSeedText(ReadFileBytes(SourceFile("res/sysdata.txt"))));
    const long n = static_cast<long>(statements.size());

    // One past the last statement: the run succeeds. The last k of the sweep fails on the
    // last statement, so the count is the statements the job runs, no more, no fewer.
    OldRowsAndFaultAt(n + 1);
    const Snapshot old = Take();
    {
        RecordingUI ui;
        CSeedRestore restore(m_installation);
        ASSERT_EQ(restore.Run(), 1);
        EXPECT_EQ(ui.events, ExpectedEvents());
    }
    const Snapshot restored = Take();
    for (const RestoreRow& row : kRestoreOrder)
        ASSERT_NE(restored.at(row.table), old.at(row.table)) << row.table;

    for (const long k : FaultsToTry(statements)) {
        const JobStatement& failing = statements[static_cast<std::size_t>(k - 1)];
        const std::string table = kRestoreOrder[failing.table].table;
        SCOPED_TRACE("statement " + std::to_string(k) + " of " + std::to_string(n) + ": " + failing.text);
        OldRowsAndFaultAt(k);
        RecordingUI ui;
        CSeedRestore restore(m_installation);
        EXPECT_EQ(restore.Run(), -5);
        const bool isDelete = failing.text.rfind("DELETE", 0) == 0;
        EXPECT_EQ(ui.events, ExpectedEvents(table,
                                            StatementErrorBox(isDelete ? "恢复数据出错!" : "添加数据出错!",
                                                              failing.text, m_refusal),
                                            -5));
        const Snapshot now = Take();
        for (std::size_t t = 0; t < kRestoreOrder.size(); ++t) {
            const std::string name = kRestoreOrder[t].table;
            EXPECT_EQ(now.at(name), t < failing.table ? restored.at(name) : old.at(name)) << name;
        }
        if (HasFailure())
            break;
    }
}

// One transaction for the ten tables: whichever INSERT fails, every table keeps its old rows,
// and the trace and the log name that INSERT with the server's words.
TEST_F(FaultInjectionTest, MigrationKeepsEveryTableAtEveryStatement)
{
    std::filesystem::copy_file(FixturePath("system.csb"), m_dir.file("system.csb"));
    std::vector<JobStatement> statements;
    {
        CDatabase source;
        source.OpenEx(AccessConnectString(m_dir.path(), ""));
        const std::vector<MigrationInsert> inserts = MigrationInserts(source);
        for (const MigrationInsert& insert : inserts) {
            const auto& plan = MigrationPlan();
            const auto step = std::find_if(plan.begin(), plan.end(),
                                           [&](const MigrationTable& s) { return s.table == insert.table; });
            statements.push_back({static_cast<std::size_t>(step - plan.begin()), insert.statement});
        }
    }
    const long n = static_cast<long>(statements.size());

    OldRowsAndFaultAt(n + 1);
    const Snapshot old = Take();
    {
        RecordingUI ui;
        CMigrate migrate(m_installation);
        ASSERT_EQ(migrate.Move(), 1);
        EXPECT_EQ(ui.Boxes(), std::vector<std::string>{Gbk("数据初始化成功!")});
    }
    const Snapshot migrated = Take();
    for (const MigrationTable& step : MigrationPlan()) {
        const auto added = std::count_if(statements.begin(), statements.end(), [&](const JobStatement& s) {
            return MigrationPlan()[s.table].table == step.table;
        });
        EXPECT_EQ(migrated.at(step.table).size(), old.at(step.table).size() + static_cast<std::size_t>(added))
            << step.table;
    }

    for (const long k : FaultsToTry(statements)) {
        const JobStatement& failing = statements[static_cast<std::size_t>(k - 1)];
        const MigrationTable& step = MigrationPlan()[failing.table];
        SCOPED_TRACE("statement " + std::to_string(k) + " of " + std::to_string(n) + ": " + failing.text);
        OldRowsAndFaultAt(k);
        RemoveTraceAndLog();
        RecordingUI ui;
        CMigrate migrate(m_installation);
        EXPECT_EQ(migrate.Move(), -1);
        EXPECT_TRUE(ui.Boxes().empty());
        const std::string& error = m_refusal.m_strError;
        EXPECT_EQ(TraceText(), "MOVE003 - Error: " + error + "\n" + failing.text + "\n" + step.failureTrace);
        EXPECT_EQ(LogText(), "Error: " + error + "\n" + failing.text + "\n\n");
        EXPECT_EQ(migrate.Failure().stage, Failure::tableCopy);
        EXPECT_EQ(migrate.Failure().table, step.table);
        EXPECT_EQ(migrate.Failure().reason, error);
        EXPECT_EQ(Take(), old);
        if (HasFailure())
            break;
    }
}

}  // namespace
