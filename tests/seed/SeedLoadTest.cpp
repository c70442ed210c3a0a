/*
 * Loads small seed texts into a real table and checks that a load either takes effect completely
 * or leaves the committed rows as they were. Load extracts and loads through the fixture's open
 * connection, while CommittedRows reads through a separate one and so cannot see uncommitted work.
 * LoadTable gives 1 on success, -1 for a row that does not fit its header and -5 for a statement
 * the database refuses. Expected boxes for refused statements are built by running the same
 * statement again and catching its error.
 */
#include "SeedDbSupport.h"
#include "seed/CSeedTable.h"
#include "common/GbkText.h"
#include "common/RecordingUI.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "support/Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string M = "[table]\r\n";
const std::string R = "\r\n";

using Pair = std::vector<std::string>;

// One table "seedt" with a few old rows; a CHECK lets a test make any row's INSERT fail.
class SeedLoadTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HasTestServer());
        settings = TestServerSettings(dir);
        db.OpenEx(ServerConnectString(settings));
        db.ExecuteSQL("DROP TABLE IF EXISTS seedt");
        // The missing-table test relies on this name not existing.
        db.ExecuteSQL("DROP TABLE IF EXISTS nosuchtable");
        // There is no unique key, so several rows may share one k, as keyed loads need.
        db.ExecuteSQL("CREATE TABLE seedt (k varchar(10) NOT NULL, v varchar(20) CHECK (v <> 'FAIL'))");
        // Only the key has its quotes doubled (O'K becomes 'O''K'); the second value goes in as it
        // stands, so old rows must not have a quote there.
        for (const Pair& row : kOldRows)
            db.ExecuteSQL("INSERT INTO seedt(k,v) VALUES('" + DoubleQuotes(row[0]) + "','" + row[1] + "')");
    }

    // The rows as another connection sees them: only what was committed.
    std::vector<Pair> CommittedRows() const
    {
        std::vector<Pair> rows;
        // NULL gets its own text so that it cannot pass for an empty string.
        for (const Row& row : QueryRows(settings, "SELECT k,v FROM seedt"))
            rows.push_back({row[0].value_or("<NULL>"), row[1].value_or("<NULL>")});
        // The query has no ORDER BY, so both sides are sorted before they are compared.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Every call uses the same connection, so a second Load in a test also shows whether a failed
    // one left a transaction open. The extraction result is ignored; LoadTable's result is what
    // counts.
    int Load(const std::string& text, const std::vector<std::string>& selection)
    {
        CSeedTable table(text);
        table.m_db = &db;
        for (const std::string& value : selection)
            table.AddSelection(value);
        table.ExtractSection();
        return table.LoadTable();
    }

    static std::vector<Pair> Sorted(std::vector<Pair> rows)
    {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    const std::vector<Pair> kOldRows = {{"1", "a"}, {"1", "b"}, {"2", "c"}, {"O'K", "d"}};
    TempDir dir;
    ConnectionSettings settings;
    CDatabase db;
};

TEST_F(SeedLoadTest, ReplacesTheWholeTable)
{
    RecordingUI ui;
    // The row " 3, lead " is trimmed as a line only, so its second value keeps the leading blank.
    // "4," gives an empty string, not NULL. Quotes are doubled for the statement and come back as
    // written, so a''b keeps both.
    const std::string text = M + "seedt" + R + "k,v" + R + "1,x" + R + " 3, lead " + R + "4," + R + "5,O'Brien" + R +
                             "6," + Gbk("中文\\表") + R + "7,a''b";
    EXPECT_EQ(Load(text, {"seedt"}), 1);
    EXPECT_EQ(CommittedRows(),
              Sorted({{"1", "x"}, {"3", " lead"}, {"4", ""}, {"5", "O'Brien"}, {"6", Gbk("中文\\表")}, {"7", "a''b"}}));
    EXPECT_TRUE(ui.events.empty());
}

// The trailing blank line is dropped rather than taken for a row; the DELETE still runs and is
// committed.
TEST_F(SeedLoadTest, HeaderWithoutRowsEmptiesTheTable)
{
    EXPECT_EQ(Load(M + "seedt" + R + "k,v" + R + R, {"seedt"}), 1);
    EXPECT_TRUE(CommittedRows().empty());
}

TEST_F(SeedLoadTest, KeyedSelectionReplacesOnlyTheKeysRows)
{
    const std::string text = M + "seedt" + R + "k,v" + R + "1,x" + R + "2,y" + R + "1,z" + R + "O'K,n";
    // Key 1 removes (1,a) and (1,b) and inserts (1,x) and (1,z). The text's row "2,y" is ignored
    // and the old (2,c) stays.
    EXPECT_EQ(Load(text, {"seedt", "1"}), 1);
    EXPECT_EQ(CommittedRows(), Sorted({{"1", "x"}, {"1", "z"}, {"2", "c"}, {"O'K", "d"}}));
    // The quote in the key must be doubled in the DELETE as well as in the INSERT.
    EXPECT_EQ(Load(text, {"seedt", "O'K"}), 1);
    EXPECT_EQ(CommittedRows(), Sorted({{"1", "x"}, {"1", "z"}, {"2", "c"}, {"O'K", "n"}}));
    EXPECT_EQ(Load(text, {"seedt", "9"}), 1) << "a key without rows deletes nothing else";
    EXPECT_EQ(CommittedRows(), Sorted({{"1", "x"}, {"1", "z"}, {"2", "c"}, {"O'K", "n"}}));
}

// A row whose value count is wrong undoes the DELETE and the rows before it, after its box:
// while the box stands the transaction is still open (the loader's own connection sees the
// DELETE and the rows before the wrong one). The connection is then left without a pending
// transaction, so the next table loads normally.
TEST_F(SeedLoadTest, RowWithWrongValueCount)
{
    const std::vector<std::string> good = {"1,p", "2,q", "3,r", "4,s", "5,t"};
    for (std::size_t bad = 0; bad < good.size(); ++bad) {
        // For "1,p" the wrong forms are "1,p,extra", "1" and "1,p,"; the last counts as three
        // values because a closing comma begins an empty one.
        for (const std::string& wrong : {good[bad] + ",extra", good[bad].substr(0, 1), good[bad] + ","}) {
            std::vector<std::string> rows = good;
            // The added blanks must not reach the box, which shows the trimmed row.
            rows[bad] = "  " + wrong + " ";
            std::string text = M + "seedt" + R + "k,v";
            for (const std::string& row : rows)
                text += R + row;
            RecordingUI ui;
            std::vector<Row> seenInTheBox;
            // The query has to run on the loader's own connection, since another one would not see
            // its uncommitted rows.
            ui.onBox = [&](const std::string&) { seenInTheBox = QueryRows(db, "SELECT k FROM seedt ORDER BY k"); };
            EXPECT_EQ(Load(text, {"seedt"}), -1) << wrong;
            EXPECT_EQ(ui.Boxes(),
                      std::vector<std::string>{Gbk("错误\n无法恢复表seedt\n INSERT INTO seedt(k,v) VALUES(\n ") +
                                               wrong + "\n"})
                << wrong;
            std::vector<Row> before;
            // Keys are the position plus one, so with the third row wrong (bad = 2) the box sees
            // keys 1 and 2.
            for (std::size_t i = 0; i < bad; ++i)
                before.push_back({std::to_string(i + 1)});
            EXPECT_EQ(seenInTheBox, before) << wrong;
            EXPECT_EQ(CommittedRows(), Sorted(kOldRows)) << wrong;
        }
    }
    // The same connection has been through fifteen failed loads by now.
    EXPECT_EQ(Load(M + "seedt" + R + "k,v" + R + "8,w", {"seedt"}), 1);
    EXPECT_EQ(CommittedRows(), (std::vector<Pair>{{"8", "w"}}));
}

// The k-th INSERT refused by the database, for every k: nothing of the call remains.
TEST_F(SeedLoadTest, RefusedInsertUndoesEverything)
{
    constexpr int kRows = 5;
    for (int failing = 0; failing < kRows; ++failing) {
        std::string text = M + "seedt" + R + "k,v";
        std::string refused;
        for (int i = 0; i < kRows; ++i) {
            const std::string value = i == failing ? "FAIL" : "v" + std::to_string(i);
            text += R + std::to_string(i) + "," + value;
            // The statement must match the loader's text exactly, with every value quoted, numbers
            // too. With failing = 2, rows 0 and 1 are already inserted when '2','FAIL' is refused.
            if (i == failing)
                refused = "INSERT INTO seedt(k,v) VALUES('" + std::to_string(i) + "','FAIL')";
        }
        RecordingUI ui;
        EXPECT_EQ(Load(text, {"seedt"}), -5) << failing;
        // FailureOf repeats the statement on its own connection; the CHECK refuses it there too,
        // so it adds no row.
        EXPECT_EQ(ui.Boxes(),
                  std::vector<std::string>{StatementErrorBox("添加数据出错!", refused, FailureOf(settings, refused))})
            << failing;
        EXPECT_EQ(CommittedRows(), Sorted(kOldRows)) << failing;
    }
    EXPECT_EQ(Load(M + "seedt" + R + "k,v" + R + "8,w", {"seedt"}), 1);
    EXPECT_EQ(CommittedRows(), (std::vector<Pair>{{"8", "w"}}));
}

// A refused row before a row with the wrong value count is the failure shown, as it is
// when every row runs on its own.
TEST_F(SeedLoadTest, RefusedRowBeforeAWrongRowIsShownFirst)
{
    const std::string refused = "INSERT INTO seedt(k,v) VALUES('2','FAIL')";
    RecordingUI ui;
    // The fourth row has three values, but the second is refused first, so the result is -5 and
    // not -1. Checking all the counts before the first INSERT would change that.
    EXPECT_EQ(Load(M + "seedt" + R + "k,v" + R + "1,a" + R + "2,FAIL" + R + "3,c" + R + "4,d,extra", {"seedt"}), -5);
    EXPECT_EQ(ui.Boxes(),
              std::vector<std::string>{StatementErrorBox("添加数据出错!", refused, FailureOf(settings, refused))});
    EXPECT_EQ(CommittedRows(), Sorted(kOldRows));
}

// The row "1,ok" was already inserted and the old rows of key 1 deleted, so the rollback has to
// restore those as well as spare the other keys.
TEST_F(SeedLoadTest, RefusedKeyedInsertKeepsTheOtherKeys)
{
    RecordingUI ui;
    EXPECT_EQ(Load(M + "seedt" + R + "k,v" + R + "1,ok" + R + "1,FAIL", {"seedt", "1"}), -5);
    EXPECT_EQ(CommittedRows(), Sorted(kOldRows));
}

TEST_F(SeedLoadTest, MissingTable)
{
    for (const std::vector<std::string>& selection :
         {std::vector<std::string>{"nosuchtable"}, std::vector<std::string>{"nosuchtable", "it's"}}) {
        // The statement for a whole table ends in a blank, which is part of the box text. The
        // keyed one filters on the header's first column, and it's becomes 'it''s'.
        const std::string statement =
            selection.size() == 1 ? "DELETE FROM nosuchtable " : "DELETE FROM nosuchtable WHERE k='it''s'";
        RecordingUI ui;
        EXPECT_EQ(Load(M + "nosuchtable" + R + "k,v" + R + "1,a", selection), -5);
        EXPECT_EQ(ui.Boxes(), std::vector<std::string>{
                                  StatementErrorBox("恢复数据出错!", statement, FailureOf(settings, statement))});
    }
    // A refused DELETE must also leave the connection usable for the next load.
    EXPECT_EQ(Load(M + "seedt" + R + "k,v" + R + "8,w", {"seedt"}), 1);
    EXPECT_EQ(CommittedRows(), (std::vector<Pair>{{"8", "w"}}));
}

}  // namespace
