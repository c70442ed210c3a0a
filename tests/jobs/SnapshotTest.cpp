// The snapshot and the undo against the real databases, in this process: whatever byte of a
// snapshot changes, it is refused or puts back the same data; whatever statement of an undo
// the server refuses, every table keeps what it held; and a snapshot sees one state of the
// database while others write.
#include "seed/RestoreScreen.h"
#include "snapshot/CSnapshotReader.h"
#include "jobs/RunSnapshot.h"
#include "jobs/Undo.h"
#include "db/OdbcConnectString.h"
#include "db/OdbcDriver.h"
#include "common/ColumnKinds.h"
#include "common/FaultInjector.h"
#include "common/GbkText.h"
#include "common/LockHolder.h"
#include "common/RecordingUI.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef KOBALIN_FAULT_EVERY
#define KOBALIN_FAULT_EVERY 1
#endif

namespace {

// Everything a snapshot holds that an undo would put back.
struct Content {
    SnapshotInfo info;
    std::vector<KeptTable> tables;
    std::map<std::string, std::vector<TableRow>> rows;

    bool operator==(const Content& other) const
    {
        const auto infoFields = [](const SnapshotInfo& i) {
            return std::vector<std::string>{i.takenUtc, i.version, i.job, i.server, i.database, i.user, i.driver};
        };
        return infoFields(info) == infoFields(other.info) && rows == other.rows &&
               std::equal(tables.begin(), tables.end(), other.tables.begin(), other.tables.end(),
                          [](const KeptTable& a, const KeptTable& b) {
                              return a.name == b.name && a.present == b.present && a.columns == b.columns &&
                                     a.rows == b.rows && a.sha256 == b.sha256;
                          });
    }
};

// The content of a file that passes its checks; none when it is refused.
std::optional<Content> Accepted(const std::string& path)
{
    CSnapshotReader reader(path);
    if (!reader.Open() || !reader.Verify())
        return std::nullopt;
    Content content{reader.Info(), reader.Tables(), {}};
    for (const KeptTable& table : reader.Tables()) {
        std::vector<TableRow>& rows = content.rows[table.name];
        if (!reader.ReadRows(table, [&](const TableRow& row) {
                rows.push_back(row);
                return true;
            }))
            return std::nullopt;
    }
    return content;
}

// Each table's row as the restore's markers have it, with other values: a second state.
std::vector<std::string> OtherRowStatements()
{
    std::vector<std::string> statements;
    for (const RestoreRow& row : kRestoreOrder) {
        if (std::string(row.table) == "operator" || std::string(row.table) == "tables")
            continue;  // the kinds rows stand there
        std::string marker = row.marker;
        for (std::size_t at = 0; (at = marker.find("'zz'", at)) != std::string::npos;)
            marker.replace(at, 4, "'aa'");
        statements.push_back(marker);
    }
    return statements;
}

class SnapshotJobTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HasTestServer());
        std::filesystem::remove_all(std::getenv("KOBALIN_SNAPSHOT_DIR"));
        m_settings = TestServerSettings(m_dir);
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), m_settings), 1);
        ApplyKindsSchema(m_settings);
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        for (const std::string& statement : OtherRowStatements())
            db.ExecuteSQL(statement);
    }

    SnapshotTaken Take()
    {
        RecordingUI ui;
        SnapshotTaken taken = TakeSnapshot(m_installation, {"restore", true, {}, nullptr});
        EXPECT_EQ(taken.status, SnapshotTaken::taken) << taken.Reason();
        EXPECT_TRUE(ui.Boxes().empty());
        return taken;
    }

    TempDir m_dir;
    CInstallation m_installation{m_dir.path()};
    ConnectionSettings m_settings;
};

// Bytes of a snapshot changed in turn (all eight bits of one at a time; every byte of the
// first page, which holds the file's header and schema, then every 13th): the file is
// refused, or it holds exactly what it held, so an undo puts back the same rows (a byte the
// file does not use, or the outcome, which the run writes after the checksums).
TEST_F(SnapshotJobTest, EveryChangedByteIsFoundOrChangesNothing)
{
    constexpr std::size_t kFirstPage = 4096;
    constexpr std::size_t kStride = 13 * KOBALIN_FAULT_EVERY;
    const SnapshotTaken taken = Take();
    const auto original = Accepted(taken.path);
    ASSERT_TRUE(original);
    ASSERT_EQ(original->rows.at("operator").size(), 2U);
    const std::string bytes = ReadFileBytes(taken.path);
    const std::string damaged = m_dir.file("damaged.snapshot");
    WriteFileBytes(damaged, bytes);
    std::size_t tried = 0;
    std::size_t refused = 0;
    for (std::size_t at = 0; at < bytes.size(); at += at < kFirstPage ? KOBALIN_FAULT_EVERY : kStride) {
        {
            std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(at));
            file.put(static_cast<char>(~static_cast<unsigned char>(bytes[at])));
        }
        const auto read = Accepted(damaged);
        ++tried;
        refused += read ? 0 : 1;
        ASSERT_TRUE(!read || *read == *original)
            << "byte " << at << " of " << bytes.size() << " changed what is put back";
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at));
        file.put(bytes[at]);
    }
    // Much of a small snapshot is room its pages do not use yet; the rest is found.
    EXPECT_GT(refused, tried / 4) << refused << " of " << tried;
}

// The server refuses the k-th statement of the undo, for every k: every table keeps what it
// held before the undo, and the box says the undo failed with the server's words. One past
// the last statement, the undo puts every row back.
TEST_F(SnapshotJobTest, UndoFailsCleanlyAtEveryStatement)
{
    const TablesDump kept = DumpTables(m_settings);
    const SnapshotTaken taken = Take();
    const auto content = Accepted(taken.path);
    ASSERT_TRUE(content);
    // Per table its DELETE, then its rows in INSERTs of as many rows as the driver takes.
    const long perInsert = static_cast<long>(
        DriverOf(DriverKindOf(ParseConnectString(ServerConnectString(m_settings)))).boundRowsPerStatement);
    long statements = 0;
    for (const KeptTable& table : content->tables)
        statements += 1 + (table.rows + perInsert - 1) / perInsert;

    FaultInjector injector(m_settings, ElevenTables());
    const CDBException refusal = injector.Refusal();
    // Before each undo every table holds one other row (SQLite counts a DELETE per row).
    injector.ArmAfter(OldRowStatements(), statements + 1);
    ASSERT_FALSE(DumpTables(m_settings) == kept);
    {
        RecordingUI ui;
        const UndoOutcome outcome = PutBackSnapshot(m_installation, taken.id);
        ASSERT_EQ(outcome.result, UndoOutcome::done) << outcome.reason;
        const TablesDump undone = DumpTables(m_settings);
        EXPECT_TRUE(undone == kept) << FirstDifference(kept, undone);
    }
    for (long k = 1; k <= statements; ++k) {
        if (k % KOBALIN_FAULT_EVERY != 0 && k != 1 && k != statements)
            continue;
        SCOPED_TRACE("statement " + std::to_string(k) + " of " + std::to_string(statements));
        injector.ArmAfter(OldRowStatements(), k);
        const TablesDump before = DumpTables(m_settings);  // the identity column numbers each row anew
        RecordingUI ui;
        const UndoOutcome outcome = PutBackSnapshot(m_installation, taken.id);
        EXPECT_EQ(outcome.result, UndoOutcome::failed);
        EXPECT_EQ(outcome.reason, refusal.m_strError);
        ASSERT_EQ(ui.Boxes().size(), 1U);
        EXPECT_EQ(ui.Boxes().front(), Gbk("撤销失败, 没有做任何更改!\n") + refusal.m_strError);
        const TablesDump now = DumpTables(m_settings);
        EXPECT_TRUE(now == before) << FirstDifference(before, now);
        if (HasFailure())
            break;
    }
}

// Another session changes two tables in one transaction while the snapshot, having read the
// first, waits for the second: the snapshot holds neither change, as if it had read both at
// once.
TEST_F(SnapshotJobTest, ASnapshotSeesOneStateOfTheDatabase)
{
    if (!TestDb().snapshotLetsWritersThrough)
        GTEST_SKIP() << "the snapshot keeps writers out of what it read";
    CDatabase writer;
    writer.OpenEx(ServerConnectString(m_settings));
    writer.BeginTrans();
    LockTable(writer, "caipu", LockHolder::everything);  // read after tableno
    auto snapshot = std::async(std::launch::async, [&] {
        RecordingUI ui;
        return TakeSnapshot(m_installation, {"restore", true, {}, nullptr});
    });
    const bool waits = WaitUntilASessionWaitsForALock(m_settings, "caipu");
    writer.ExecuteSQL("INSERT INTO tableno (tableno, tablename) VALUES ('new', 'new')");
    writer.ExecuteSQL("INSERT INTO caipu (cname, ccode) VALUES ('new', 'new')");
    writer.CommitTrans();
    ASSERT_TRUE(waits);
    const SnapshotTaken taken = snapshot.get();
    ASSERT_EQ(taken.status, SnapshotTaken::taken) << taken.Reason();
    const auto content = Accepted(taken.path);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->rows.at("tableno").size(), 1U);
    EXPECT_EQ(content->rows.at("caipu").size(), 1U);
    EXPECT_EQ(CountRows(m_settings, "caipu"), 2);
}

// A table whose counter numbers its rows (options.seq 1..40 when the snapshot is taken):
// whatever the counter was set to since, an undo leaves it above every value it put back,
// and never lowers it.
TEST_F(SnapshotJobTest, AnUndoRaisesACounterBelowTheKeptValuesAndNeverLowersIt)
{
    if (TestDb().counterTable.empty())
        GTEST_SKIP() << "no numbered table written down for this database";
    CDatabase db;
    db.OpenEx(ServerConnectString(m_settings));
    db.ExecuteSQL("DROP TABLE options");
    db.ExecuteSQL(TestDb().counterTable);
    for (int i = 1; i <= 40; ++i)
        db.ExecuteSQL("INSERT INTO options (optionvalue) VALUES ('v" + std::to_string(i) + "')");
    const SnapshotTaken taken = Take();
    for (const CounterReset& c : TestDb().counterResets) {
        SCOPED_TRACE(c.statements.front());
        for (const std::string& statement : c.statements)
            QueryRows(db, statement);
        RecordingUI ui;
        const UndoOutcome outcome = PutBackSnapshot(m_installation, taken.id);
        ASSERT_EQ(outcome.result, UndoOutcome::done) << outcome.reason;
        db.ExecuteSQL("INSERT INTO options (optionvalue) VALUES ('next')");
        const std::vector<Row> next = QueryRows(db, "SELECT seq FROM options WHERE optionvalue = 'next'");
        ASSERT_EQ(next.size(), 1U);
        EXPECT_EQ(next[0][0], std::to_string(c.next));
        db.ExecuteSQL("DELETE FROM options WHERE optionvalue = 'next'");
    }
}

// Rewrites what a snapshot says about itself with `change` (name, value; a value of none
// removes the row), and its checksum to match: as a snapshot of another server, or of an
// older program, would be.
void RewriteDescription(const std::string& path, const std::string& name, const std::optional<std::string>& value)
{
    SnapshotInfo info;
    std::vector<KeptTable> tables;
    {
        CSnapshotReader reader(path);
        ASSERT_TRUE(reader.Open()) << reader.Error();
        info = reader.Info();
        tables = reader.Tables();
    }
    ASSERT_EQ(name, "server_identity");
    info.serverIdentity = value.value_or("");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    const SqlitePtr db(raw);
    const auto put = [&](const std::string& field, const std::optional<std::string>& text) {
        const std::string sql = text ? "INSERT OR REPLACE INTO snapshot (name, value) VALUES ('" + field + "', CAST('" +
                                           *text + "' AS BLOB))"
                                     : "DELETE FROM snapshot WHERE name = '" + field + "'";
        ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    put(name, value);
    put("checksum", DescriptionChecksum(info, tables));
}

// A column that the server computes from the others is kept with its values, never written
// back (the server refuses that), and after the undo holds what the server computes again.
TEST_F(SnapshotJobTest, ColumnsTheServerComputesAreKeptButLeftToIt)
{
    if (TestDb().computedColumn.empty())
        GTEST_SKIP() << "no computed column written down for this database";
    CDatabase db;
    db.OpenEx(ServerConnectString(m_settings));
    db.ExecuteSQL(TestDb().computedColumn);
    const TablesDump kept = DumpTables(m_settings);
    const SnapshotTaken taken = Take();
    const auto content = Accepted(taken.path);
    ASSERT_TRUE(content);
    const std::vector<TableRow>& rows = content->rows.at("tableno");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].back(), std::optional<std::string>("old"));
    db.ExecuteSQL("DELETE FROM tableno");
    db.ExecuteSQL("INSERT INTO tableno (tableno, tablename) VALUES ('new', 'new')");

    RecordingUI ui;
    const UndoOutcome outcome = PutBackSnapshot(m_installation, taken.id);
    ASSERT_EQ(outcome.result, UndoOutcome::done) << outcome.reason;
    const TablesDump undone = DumpTables(m_settings);
    EXPECT_TRUE(undone == kept) << FirstDifference(kept, undone);
}

// A trigger that rewrites what the undo writes: the undo reads every table back before it
// commits, rolls back, names the table, and every table keeps what it held.
TEST_F(SnapshotJobTest, AnUndoThatTheServerKeepsOtherwiseIsRolledBack)
{
    if (TestDb().rewritingTrigger.empty())
        GTEST_SKIP() << "no rewriting trigger written down for this database";
    const SnapshotTaken taken = Take();
    CDatabase db;
    db.OpenEx(ServerConnectString(m_settings));
    for (const std::string& statement : TestDb().rewritingTrigger)
        db.ExecuteSQL(statement);
    db.ExecuteSQL("DELETE FROM options");
    const TablesDump before = DumpTables(m_settings);

    RecordingUI ui;
    const UndoOutcome outcome = PutBackSnapshot(m_installation, taken.id);
    EXPECT_EQ(outcome.result, UndoOutcome::rewritten);
    EXPECT_EQ(outcome.reason, "table tableno holds other values after the undo than snapshot " + taken.id +
                                  " kept (a trigger, rule or default of the server rewrote them)");
    EXPECT_EQ(ui.Boxes(), std::vector<std::string>{Gbk("撤销后表tableno中的数据与快照" + taken.id +
                                                       "中的不同(服务器的触发器、规则或默认值改写了它们), 撤销已回滚, "
                                                       "没有做任何更改!")});
    const TablesDump now = DumpTables(m_settings);
    EXPECT_TRUE(now == before) << FirstDifference(before, now);
}

// A snapshot records the server's name for itself where the server has one, and is put back
// only there; one that records none (taken before it was asked, or where the server cannot
// say) is put back as the connection settings allow.
TEST_F(SnapshotJobTest, ASnapshotIsPutBackOnlyOnTheServerThatNamesItselfAsItWasNamed)
{
    const TablesDump kept = DumpTables(m_settings);
    const SnapshotTaken taken = Take();
    const std::string named = Accepted(taken.path).value().info.serverIdentity;
    EXPECT_EQ(named.empty(), !TestDb().namesItself) << named;
    const struct {
        const char* name;
        std::optional<std::string> identity;
        UndoOutcome::Result result;
    } cases[] = {
        {"another server", std::string("6000000000000000001 16384"), UndoOutcome::refused},
        {"none recorded", std::nullopt, UndoOutcome::done},
        {"this server", named, UndoOutcome::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.identity && c.identity->empty())
            continue;  // the server does not name itself
        RewriteDescription(taken.path, "server_identity", c.identity);
        ASSERT_TRUE(Accepted(taken.path));
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("DELETE FROM options");
        const TablesDump before = DumpTables(m_settings);
        RecordingUI ui;
        const UndoOutcome outcome = PutBackSnapshot(m_installation, taken.id);
        // A server that cannot name itself is not compared.
        const UndoOutcome::Result expected = named.empty() ? UndoOutcome::done : c.result;
        ASSERT_EQ(outcome.result, expected) << outcome.reason;
        if (expected == UndoOutcome::done) {
            EXPECT_TRUE(DumpTables(m_settings) == kept);
            continue;
        }
        EXPECT_EQ(outcome.reason, "snapshot " + taken.id + " was taken from another server (" + *c.identity +
                                      "), this one is " + named);
        EXPECT_EQ(ui.Boxes(), std::vector<std::string>{Gbk("快照" + taken.id + "取自另一个数据库服务器(" + *c.identity +
                                                           "), 而此服务器是" + named + ", 无法撤销, 没有做任何更改!")});
        EXPECT_TRUE(DumpTables(m_settings) == before);
    }
}

// A copy that fails on the server says what failed, at its start as at any table; none of
// the servers here refuses the start, so the words are held to here.
TEST(SnapshotFailure, SaysWhatFailedBeforeTheFirstTableAsAtOne)
{
    using Step = SnapshotTaken::Step;
    const struct {
        Step step;
        const char* said;
    } cases[] = {
        {Step::isolation, "the server refused the isolation level SERIALIZABLE that a copy of one state of the data "
                          "needs (allow it on the server, or ask its administrator to): refused"},
        {Step::begin, "the transaction of the copy could not be begun: refused"},
        {Step::tableList, "the server's catalogue did not list its tables: refused"},
        {Step::table, "table lotcate could not be read: refused"},
        {Step::end, "the read of the tables could not be ended: refused"},
    };
    for (const auto& c : cases) {
        SnapshotTaken taken;
        taken.status = SnapshotTaken::failed;
        taken.step = c.step;
        taken.isolation = "SERIALIZABLE";
        taken.table = c.step == Step::table ? "lotcate" : "";
        taken.error = "refused";
        EXPECT_EQ(taken.Reason(), c.said);
    }
}

}  // namespace
