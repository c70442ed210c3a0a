// kobalin-cli keeps a snapshot before every run and puts one back with undo, against the
// real databases: every kind of value comes back byte for byte, a run that cannot keep its
// snapshot changes nothing, a snapshot that does not fit is refused with nothing changed,
// one undo runs at a time, and an undo killed at any moment leaves every table as before it.
#include "cli/CliInstallation.h"
#include "cli/CliRunner.h"
#include "cli/Completion.h"
#include "snapshot/CSnapshotFolder.h"
#include "support/Profile.h"
#include "common/ColumnKinds.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "common/TmpfsMount.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kNotKept = "could not keep a copy of the current data; nothing was changed: ";

class CliSnapshot : public CliInstallation {
protected:
    void SetUp() override
    {
        CliInstallation::SetUp();
        std::filesystem::remove_all(m_folder);
        std::filesystem::remove(std::getenv("KOBALIN_PROFILE"));
        ApplyKindsSchema(m_settings);
    }

    CliResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                  const TempDir* in = nullptr)
    {
        args.insert(args.begin(), {"--dir", (in != nullptr ? *in : m_dir).path()});
        env["LC_ALL"] = "C.UTF-8";
        return RunCli({args, env, "", {}, {}});
    }

    // Runs `args` until its standard error shows `mark`, then `act` gets its pid.
    CliResult RunUntil(std::vector<std::string> args, const std::string& mark, const std::function<void(int)>& act)
    {
        args.insert(args.begin(), {"--dir", m_dir.path()});
        return RunCli({args,
                       {{"LC_ALL", "C.UTF-8"}},
                       "",
                       [&](const std::string& err) { return err.find(mark) != std::string::npos; },
                       act});
    }

    // The same database as system.cfg names, written another way: to the snapshots another one.
    ConnectionSettings OtherSpelling() const { return TestDb().otherSpelling(m_settings, m_dir); }

    static std::vector<SnapshotEntry> Snapshots() { return CSnapshotFolder().List(); }

    const std::string m_folder = std::getenv("KOBALIN_SNAPSHOT_DIR");
};

// Every run followed by undo: every table byte for byte as before the run, columns the jobs
// never write and the identity column included. The undo kept what it replaced, so an undo
// of the undo brings the run's result back.
TEST_F(CliSnapshot, EveryKindOfValueComesBackByteForByte)
{
    struct Case {
        const char* name;
        const char* job;
        const char* csb;  // none: no system.csb
        int exitCode;
        const char* outcome;
    };
    const Case cases[] = {
        {"init migrating system.csb", "init", "system.csb", 0, "migrated"},
        {"init restoring the built-in data", "init", nullptr, 3, "restored"},
        {"restore", "restore", nullptr, 0, "restored"},
        {"migrate", "migrate", "system.csb", 0, "migrated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyKindsSchema(m_settings);
        std::filesystem::remove_all(m_folder);
        if (c.csb != nullptr)
            PlaceCsb(c.csb);
        else
            std::filesystem::remove(m_dir.file("system.csb"));
        const TablesDump before = DumpTables(m_settings);
        const CliResult job = Run({c.job});
        ASSERT_EQ(job.exitCode, c.exitCode) << job.err;
        const TablesDump after = DumpTables(m_settings);
        ASSERT_FALSE(after == before);

        const CliResult undo = Run({"undo"});
        ASSERT_EQ(undo.exitCode, 0) << undo.err;
        EXPECT_THAT(undo.err, HasSubstr("撤销成功! 数据已恢复到"));
        const TablesDump undone = DumpTables(m_settings);
        EXPECT_TRUE(undone == before) << FirstDifference(before, undone);

        const CliResult again = Run({"undo"});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        const TablesDump redone = DumpTables(m_settings);
        EXPECT_TRUE(redone == after) << FirstDifference(after, redone);

        const std::vector<SnapshotEntry> kept = Snapshots();
        ASSERT_EQ(kept.size(), 3U);
        EXPECT_EQ(kept[2].info.job, c.job);
        EXPECT_EQ(kept[2].info.outcome, c.outcome);
        for (const std::size_t i : {0, 1}) {
            EXPECT_EQ(kept[i].info.job, "undo");
            EXPECT_EQ(kept[i].info.outcome, "undone");
        }
    }
}

// snapshots lists this database's, newest first, with the job, what it did, the rows kept
// and the size; --all lists every database's. The files are the owner's only.
TEST_F(CliSnapshot, SnapshotsAreListedNewestFirst)
{
    TempDir other;
    ASSERT_EQ(WriteSettings(other.file("system.cfg"), OtherSpelling()), 1);
    ASSERT_EQ(Run({"restore"}, {}, &other).exitCode, 0);
    ApplyKindsSchema(m_settings);
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    PlaceCsb("system-dupkey.csb");
    ASSERT_EQ(Run({"migrate"}).exitCode, 4);
    ASSERT_EQ(Run({"init"}).exitCode, 3);
    ASSERT_EQ(Run({"undo"}).exitCode, 0);

    const CliResult listed = Run({"snapshots"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::vector<SnapshotEntry> entries = CSnapshotFolder().List(m_settings.server, m_settings.database);
    ASSERT_EQ(entries.size(), 4U);
    const std::vector<std::pair<std::string, std::string>> expected = {{"undo", "undone"},
                                                                       {"init", "restored"},
                                                                       {"migrate", "failed"},
                                                                       {"restore", "restored"}};
    const std::vector<long long> rows = {809, 809, 809, 4};
    std::string lines = "snapshots in " + m_folder + "\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(std::make_pair(entries[i].info.job, entries[i].info.outcome), expected[i]) << i;
        EXPECT_EQ(entries[i].rows, rows[i]) << i;
        struct stat status {};
        ASSERT_EQ(::stat(entries[i].path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600U);
    }
    EXPECT_THAT(listed.out, testing::StartsWith(lines + "ID  "));
    EXPECT_THAT(listed.out,
                testing::ContainsRegex(entries[0].id + " +[-0-9]+ [:0-9]+ +undo +undone +809 +[0-9]+ KB\n"));
    EXPECT_THAT(listed.out,
                testing::ContainsRegex(entries[3].id + " +[-0-9]+ [:0-9]+ +restore +restored +4 +[0-9]+ KB\n"));
    EXPECT_LT(listed.out.find(entries[0].id), listed.out.find(entries[3].id));
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 6);

    const CliResult all = Run({"snapshots", "--all"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 7);
    EXPECT_THAT(all.out, HasSubstr("SERVER"));
    EXPECT_THAT(all.out, HasSubstr(OtherSpelling().database));
    struct stat folder {};
    ASSERT_EQ(::stat(m_folder.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700U);

    // The same list for scripts: one JSON document, newest first, the facts of the files.
    const CliResult json = Run({"snapshots", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto listedJson = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(listedJson.is_discarded()) << json.out;
    EXPECT_EQ(listedJson.at("folder"), m_folder);
    ASSERT_EQ(listedJson.at("snapshots").size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = listedJson.at("snapshots")[i];
        EXPECT_EQ(e.at("id"), entries[i].id) << i;
        EXPECT_EQ(std::make_pair(e.at("job").get<std::string>(), e.at("outcome").get<std::string>()), expected[i]);
        EXPECT_EQ(e.at("rows"), rows[i]) << i;
        EXPECT_EQ(e.at("bytes"), entries[i].bytes) << i;
        EXPECT_EQ(e.at("taken_utc"), entries[i].info.takenUtc) << i;
        EXPECT_EQ(e.at("database"), m_settings.database) << i;
        EXPECT_EQ(e.count("password"), 0U);
    }
    const auto everyJson = nlohmann::json::parse(Run({"snapshots", "--all", "--json"}).out);
    EXPECT_EQ(everyJson.at("snapshots").size(), entries.size() + 1);
}

// A snapshot that does not fit the database as it is now is refused before anything
// undo completes the ids of the snapshots it may put back, those of the database system.cfg
// names in the installation --dir names; after one, no other.
TEST_F(CliSnapshot, UndoCompletesTheIdsOfTheConfiguredDatabase)
{
    TempDir other;
    ASSERT_EQ(WriteSettings(other.file("system.cfg"), OtherSpelling()), 1);
    ASSERT_EQ(Run({"restore"}, {}, &other).exitCode, 0);
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    std::set<std::string> offered = {"--help"};
    for (const SnapshotEntry& e : CSnapshotFolder().List(m_settings.server, m_settings.database))
        offered.insert(e.id);
    ASSERT_EQ(offered.size(), 3U);
    EXPECT_EQ(Complete({"--dir", m_dir.path(), "undo", ""}), offered);
    EXPECT_EQ(Complete({"--dir", m_dir.path(), "undo", *offered.rbegin(), ""}), std::set<std::string>{"--help"});
}

// changes, naming what does not fit, and no copy of the present is kept for it.
TEST_F(CliSnapshot, UndoRefusesASnapshotThatDoesNotFit)
{
    TempDir other;
    ASSERT_EQ(WriteSettings(other.file("system.cfg"), OtherSpelling()), 1);
    ASSERT_EQ(Run({"restore"}, {}, &other).exitCode, 0);
    const std::string otherId = Snapshots().front().id;
    ApplyKindsSchema(m_settings);
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    const SnapshotEntry kept = Snapshots().front();
    const std::string keptBytes = ReadFileBytes(kept.path);
    // 癨癧皗皘皚 of operator's first row.
    const std::size_t text = keptBytes.find("\xb0\x5c\xb0\x5b\xb0\x7b\xb0\x7c\xb0\x7d");
    ASSERT_NE(text, std::string::npos);

    struct Case {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> args;
        std::string said;
    };
    const auto alter = [this](const std::string& sql) {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL(sql);
    };
    const std::vector<Case> cases = {
        {"a byte of a kept value changed",
         [&] {
             std::string changed = keptBytes;
             changed[text + 1] = '\x5d';
             WriteFileBytes(kept.path, changed);
         },
         {"undo"},
         "undo refused: snapshot " + kept.id + " is damaged: the rows of table operator do not match their checksum"},
        {"taken from another database",
         [] {},
         {"undo", otherId},
         "undo refused: snapshot " + otherId + " was taken from another database (" + OtherSpelling().server + ", " +
             OtherSpelling().database + ")"},
        {"a table lost a column",
         [&] {
             WriteFileBytes(kept.path, keptBytes);
             alter("ALTER TABLE operator DROP COLUMN k_small");
         },
         {"undo"},
         "undo refused: table operator: column k_small is gone"},
        {"a table gained a column",
         [&] {
             alter("ALTER TABLE operator ADD k_small smallint");
             alter("ALTER TABLE tables ADD k_new varchar(5)");
         },
         {"undo"},
         "undo refused: table operator: the columns stand in another order; table tables: column k_new is new"},
        {"no such snapshot",
         [] {},
         {"undo", "20000101-000000-000"},
         "no snapshot 20000101-000000-000 in " + m_folder + "; nothing was changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const TablesDump before = DumpTables(m_settings);
        const std::size_t snapshots = Snapshots().size();
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 11) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.said));
        EXPECT_THAT(r.err, HasSubstr("nothing was changed"));
        EXPECT_THAT(r.err, Not(HasSubstr("正在撤销上次初始化: tableno")));
        EXPECT_TRUE(DumpTables(m_settings) == before);
        EXPECT_EQ(Snapshots().size(), snapshots);
    }
}

// A trigger that rewrites what the undo writes: the undo is rolled back and refused (11),
// naming the table, and every table keeps what it held.
TEST_F(CliSnapshot, AnUndoThatTheServerKeepsOtherwiseEndsRefused)
{
    if (TestDb().rewritingTrigger.empty())
        GTEST_SKIP() << "no rewriting trigger written down for this database";
    CDatabase db;
    db.OpenEx(ServerConnectString(m_settings));
    db.ExecuteSQL("INSERT INTO tableno (tableno, tablename) VALUES ('t1', 'kept')");
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    for (const std::string& statement : TestDb().rewritingTrigger)
        db.ExecuteSQL(statement);
    const TablesDump before = DumpTables(m_settings);
    const CliResult undo = Run({"undo"});
    EXPECT_EQ(undo.exitCode, 11) << undo.err;
    EXPECT_THAT(undo.err, HasSubstr("undo refused and rolled back, nothing was changed: table tableno holds other "
                                    "values after the undo than snapshot "));
    EXPECT_THAT(undo.err, HasSubstr("撤销后表tableno中的数据与快照"));
    EXPECT_TRUE(DumpTables(m_settings) == before);
}

// A folder that cannot be written: the run changes nothing and says why (exit 9);
// --no-snapshot runs without one.
TEST_F(CliSnapshot, AFolderThatCannotBeWrittenStopsTheRunBeforeAnyChange)
{
    const std::string locked = m_dir.file("locked");
    std::filesystem::create_directory(locked);
    std::optional<TmpfsMount> readOnly;
    if (::geteuid() == 0) {
        // The owner's permissions do not stop root: a read-only file system does.
        readOnly.emplace(locked, "size=64k,mode=0700", true);
        if (!readOnly->Mounted())
            GTEST_SKIP() << readOnly->Error();
    } else {
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    PlaceCsb("system.csb");
    const std::map<std::string, std::string> env = {{"KOBALIN_SNAPSHOT_DIR", locked + "/snapshots"}};
    const TablesDump before = DumpTables(m_settings);
    for (const char* job : {"init", "migrate", "restore"}) {
        SCOPED_TRACE(job);
        const CliResult r = Run({job}, env);
        EXPECT_EQ(r.exitCode, 9) << r.err;
        EXPECT_THAT(r.err, HasSubstr("无法保存当前数据的副本, 没有做任何更改!"));
        EXPECT_THAT(r.err, HasSubstr(kNotKept + "cannot create a file in " + locked + ": "));
        EXPECT_TRUE(DumpTables(m_settings) == before);
    }
    const CliResult unsafe = Run({"restore", "--no-snapshot"}, env);
    EXPECT_EQ(unsafe.exitCode, 0) << unsafe.err;
    EXPECT_FALSE(DumpTables(m_settings) == before);
    if (::geteuid() != 0)
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

uid_t Nobody()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

// An undo writes what a snapshot holds into the database, staff logins and rights included:
// snapshots are kept in and read from a folder of the user's own that nobody else may write
// to, judged where a link leads. Any other folder stops a run before its first change (9),
// an undo (11) and the listing (1), each saying why, and nothing changes.
TEST_F(CliSnapshot, SnapshotsAreTrustedOnlyFromAFolderOfTheUsersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's folder takes root to make";
    ASSERT_EQ(Run({"restore"}).exitCode, 0);  // a snapshot that an undo could put back
    const TablesDump restored = DumpTables(m_settings);
    const std::string link = m_dir.file("link");
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string folder;  // as KOBALIN_SNAPSHOT_DIR names it
        std::string why;
    };
    const std::vector<Case> cases = {
        {"written by everyone", [&] { ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0); }, m_folder,
         "others may write to the folder " + m_folder + " (mode 0777)"},
        {"written by the group", [&] { ASSERT_EQ(::chmod(m_folder.c_str(), 0770), 0); }, m_folder,
         "others may write to the folder " + m_folder + " (mode 0770)"},
        {"another user's",
         [&] {
             ASSERT_EQ(::chmod(m_folder.c_str(), 0700), 0);
             ASSERT_EQ(::chown(m_folder.c_str(), Nobody(), Nobody()), 0);
         },
         m_folder, "the folder " + m_folder + " belongs to another user (nobody)"},
        {"a link to another user's", [&] { std::filesystem::create_symlink(m_folder, link); }, link,
         "the folder " + link + " belongs to another user (nobody)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const std::map<std::string, std::string> env = {{"KOBALIN_SNAPSHOT_DIR", c.folder}};
        const CliResult run = Run({"restore"}, env);
        EXPECT_EQ(run.exitCode, 9) << run.err;
        EXPECT_THAT(run.err, HasSubstr("无法保存当前数据的副本, 没有做任何更改!"));
        EXPECT_THAT(run.err, HasSubstr(kNotKept + c.why +
                                       ": only a folder of the user's own that nobody else may "
                                       "write to is used\n"));
        const CliResult undo = Run({"undo"}, env);
        EXPECT_EQ(undo.exitCode, 11) << undo.err;
        EXPECT_THAT(undo.err, HasSubstr("快照文件夹不可信, 无法撤销, 没有做任何更改!"));
        EXPECT_THAT(undo.err, HasSubstr("undo refused: the snapshots cannot be trusted: " + c.why));
        const CliResult listed = Run({"snapshots"}, env);
        EXPECT_EQ(listed.exitCode, 1) << listed.err;
        EXPECT_THAT(listed.err, HasSubstr("the snapshots cannot be trusted: " + c.why));
        EXPECT_TRUE(DumpTables(m_settings) == restored);
    }
    ASSERT_EQ(::chown(m_folder.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(m_folder.c_str(), 0700), 0);
    EXPECT_EQ(Run({"undo"}).exitCode, 0);
}

// A snapshot file is read only when it is a regular file of the user's own that nobody else
// may read or write (a link is not followed): another is not listed, and snapshots says why,
// nor put back by undo (11).
TEST_F(CliSnapshot, ASnapshotFileNotTheUsersOwnIsNeitherListedNorPutBack)
{
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    const std::vector<SnapshotEntry> kept = Snapshots();
    ASSERT_EQ(kept.size(), 2U);
    const SnapshotEntry& newest = kept.front();
    const std::string name = newest.id + ".snapshot";
    const std::string moved = m_dir.file("moved.snapshot");
    struct Case {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
        std::string why;
        bool needsRoot = false;
    };
    const std::vector<Case> cases = {
        {"readable by others", [&] { ASSERT_EQ(::chmod(newest.path.c_str(), 0644), 0); },
         [&] { ASSERT_EQ(::chmod(newest.path.c_str(), 0600), 0); }, "may be read or written by others (mode 0644)"},
        {"another user's", [&] { ASSERT_EQ(::chown(newest.path.c_str(), Nobody(), Nobody()), 0); },
         [&] { ASSERT_EQ(::chown(newest.path.c_str(), 0, 0), 0); }, "belongs to another user (nobody)", true},
        {"a link to a file of the user's own",
         [&] {
             std::filesystem::rename(newest.path, moved);
             std::filesystem::create_symlink(moved, newest.path);
         },
         [&] {
             std::filesystem::remove(newest.path);
             std::filesystem::rename(moved, newest.path);
         },
         "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        c.make();
        const TablesDump before = DumpTables(m_settings);
        const std::string reason = "the file " + newest.path + " " + c.why +
                                   ": only a regular file of the user's own that nobody else may read or write is "
                                   "trusted";
        const CliResult listed = Run({"snapshots"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.err, "skipped " + name + ": " + reason + "\n");
        EXPECT_THAT(listed.out, HasSubstr(kept[1].id));
        EXPECT_THAT(listed.out, Not(HasSubstr(newest.id)));
        const auto json = nlohmann::json::parse(Run({"snapshots", "--json"}).out);
        EXPECT_EQ(json.at("snapshots").size(), 1U);
        ASSERT_EQ(json.at("skipped").size(), 1U);
        EXPECT_EQ(json.at("skipped")[0].at("file"), name);
        EXPECT_EQ(json.at("skipped")[0].at("reason"), reason);
        const CliResult undo = Run({"undo", newest.id});
        EXPECT_EQ(undo.exitCode, 11) << undo.err;
        EXPECT_THAT(undo.err, HasSubstr("undo refused: snapshot " + newest.id + " cannot be trusted: " + reason));
        EXPECT_TRUE(DumpTables(m_settings) == before);
        c.undo();
    }
}

// What a snapshot says about itself reaches the terminal with its control characters
// escaped: a field of it cannot clear the screen or overwrite a line.
TEST_F(CliSnapshot, ControlCharactersOfASnapshotAreShownEscaped)
{
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    const SnapshotEntry kept = Snapshots().front();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(kept.path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
        const char* update = "UPDATE snapshot SET value = CAST(X'726573746F72651B5B324A0D' AS BLOB) WHERE name = 'job';"
                             "UPDATE snapshot SET value = CAST(X'646F6E6507C29B' AS BLOB) WHERE name = 'outcome'";
        ASSERT_EQ(sqlite3_exec(db.get(), update, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const CliResult listed = Run({"snapshots"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("restore\\x1B[2J\\x0D"));
    EXPECT_THAT(listed.out, HasSubstr("done\\x07\\u009B"));
    for (const char control : {'\x1B', '\r', '\x07'})
        EXPECT_EQ(listed.out.find(control), std::string::npos) << static_cast<int>(control);
}

// A disk that fills up while the snapshot is written: the run changes nothing, and no part
// of the snapshot is left behind.
TEST_F(CliSnapshot, AFullDiskStopsTheRunBeforeAnyChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs takes root";
    const std::string small = m_dir.file("small");
    std::filesystem::create_directory(small);
    const TmpfsMount full(small, "size=24k,mode=0700", false);
    if (!full.Mounted())
        GTEST_SKIP() << full.Error();
    const TablesDump before = DumpTables(m_settings);
    const CliResult r = Run({"restore"}, {{"KOBALIN_SNAPSHOT_DIR", small}});
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_THAT(r.err, HasSubstr(kNotKept + "cannot write " + small + "/."));
    EXPECT_THAT(r.err, HasSubstr("database or disk is full"));
    EXPECT_TRUE(DumpTables(m_settings) == before);
    EXPECT_TRUE(std::filesystem::is_empty(small));
}

// [Snapshots] Keep: 0 turns snapshots off (a run says so once); otherwise the newest of the
// database are kept, and never the one an undo puts back.
TEST_F(CliSnapshot, KeepSaysHowManyAreKept)
{
    ASSERT_TRUE(WriteProfileInt("Snapshots", "Keep", 0));
    const CliResult off = Run({"restore"});
    EXPECT_EQ(off.exitCode, 0) << off.err;
    const std::string said =
        "snapshots are off ([Snapshots] Keep=0 in the profile): no copy of the current data is kept\n";
    EXPECT_THAT(off.err, HasSubstr(said));
    EXPECT_EQ(off.err.find(said), off.err.rfind(said));
    EXPECT_TRUE(Snapshots().empty());
    EXPECT_EQ(Run({"undo"}).exitCode, 11);

    ASSERT_TRUE(WriteProfileInt("Snapshots", "Keep", 2));
    for (int run = 0; run < 3; ++run)
        ASSERT_EQ(Run({"restore"}).exitCode, 0);
    std::vector<SnapshotEntry> kept = Snapshots();
    ASSERT_EQ(kept.size(), 2U);
    const std::string oldest = kept.back().id;
    const CliResult undo = Run({"undo", oldest});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    kept = Snapshots();
    ASSERT_EQ(kept.size(), 3U);
    EXPECT_EQ(kept.back().id, oldest);
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    EXPECT_EQ(Snapshots().size(), 2U);
}

// While an undo stands still, another undo, an init or a restore of the same installation is
// refused (exit 8) and changes nothing; the undo then ends well.
TEST_F(CliSnapshot, OneUndoAtATime)
{
    const TablesDump kinds = DumpTables(m_settings);
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    // SQLite: the stopped undo may hold the file by then (it runs on after its message), and a
    // reader would wait for it; PostgreSQL's readers never wait for a writer.
    const bool readWhileStopped = !TestDb().isFile;
    const CliResult first = RunUntil({"undo"}, "正在撤销上次初始化: syspara", [&](int pid) {
        ::kill(pid, SIGSTOP);
        const std::optional<TablesDump> before =
            readWhileStopped ? std::optional<TablesDump>(DumpTables(m_settings)) : std::nullopt;
        for (const char* job : {"undo", "init", "restore"}) {
            SCOPED_TRACE(job);
            const CliResult r = Run({job});
            EXPECT_EQ(r.exitCode, 8) << r.err;
            EXPECT_THAT(r.err, HasSubstr("another initialisation is running"));
        }
        if (before) {
            EXPECT_TRUE(DumpTables(m_settings) == *before);
        }
        ::kill(pid, SIGCONT);
    });
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(DumpTables(m_settings) == kinds);
}

// Ctrl-C while the undo waits for another session's lock rolls all of it back: exit 130,
// every table as before. PostgreSQL holds it at syspara, its second table, after the first
// is done; SQLite locks the whole file, so there it waits at the first, and its wait ends
// with the time limit, as the driver cannot cancel it (docs/odbc.md).
TEST_F(CliSnapshot, CtrlCRollsTheWholeUndoBack)
{
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
    const TablesDump restored = DumpTables(m_settings);
    // Where a waiting statement can be seen and cancelled, Ctrl-C comes during its wait;
    // elsewhere after the first table's message, and the wait ends with the time limit.
    const bool cancelsTheWait = TestDb().showsLockWaits && TestDb().cancelsLockWait;
    std::optional<LockHolder> lock(std::in_place, m_settings, "syspara", LockHolder::writes);
    const CliResult r = RunCli({{"--dir", m_dir.path(), "undo"},
                                {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_QUERY_TIMEOUT", cancelsTheWait ? "600" : "4"}},
                                "",
                                [&](const std::string& err) {
                                    return cancelsTheWait
                                               ? ASessionWaitsForALock(m_settings, "syspara")
                                               : err.find("正在撤销上次初始化: tableno") != std::string::npos;
                                },
                                [](int pid) { ::kill(pid, SIGINT); }});
    lock.reset();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("interrupted"));
    EXPECT_THAT(r.err, Not(HasSubstr("撤销成功")));
    if (cancelsTheWait) {  // else the run gives up on a wait it cannot cancel, and says that
        EXPECT_THAT(r.err, testing::EndsWith("\ninterrupted: nothing was put back\n"));
        EXPECT_THAT(r.err, Not(HasSubstr("State:")));
    }
    const TablesDump now = DumpTables(m_settings);
    EXPECT_TRUE(now == restored) << FirstDifference(restored, now);
    EXPECT_EQ(Snapshots().front().info.outcome, "interrupted");
}

// A server: until it has seen a killed client go, its transaction and locks stay.
void WaitUntilOnlyThisSessionIsLeft(const ConnectionSettings& settings)
{
    if (TestDb().otherSessions.empty())
        return;
    for (int tries = 0; tries < 1200 && WatchCount(settings, TestDb().otherSessions) != 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// An undo killed at a random moment (after a random line of its progress and a random
// pause): every table holds what it held before the undo, or, when the kill came after
// the commit, what the snapshot holds; never a mixture.
TEST_F(CliSnapshot, AKilledUndoLeavesEveryTableAsBeforeIt)
{
    ASSERT_EQ(Run({"restore"}).exitCode, 0);  // keeps the kinds
    const std::string kindsId = Snapshots().front().id;
    const TablesDump restored = DumpTables(m_settings);
    ASSERT_EQ(Run({"restore"}).exitCode, 0);  // keeps the restored tables (the identity column numbers anew)
    const std::string restoredId = Snapshots().front().id;
    ASSERT_EQ(Run({"undo", kindsId}).exitCode, 0);
    const TablesDump kinds = DumpTables(m_settings);

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int completed = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto line = std::uniform_int_distribution<int>(1, 16)(random);
        const auto pause = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random));
        SCOPED_TRACE("killed after line " + std::to_string(line) + " and " + std::to_string(pause.count()) + " µs");
        const CliResult killed =
            RunCli({{"--dir", m_dir.path(), "undo", restoredId},
                    {{"LC_ALL", "C.UTF-8"}},
                    "",
                    [&](const std::string& err) { return std::count(err.begin(), err.end(), '\n') >= line; },
                    [&](int pid) {
                        std::this_thread::sleep_for(pause);
                        ::kill(pid, SIGKILL);
                    }});
        WaitUntilOnlyThisSessionIsLeft(m_settings);
        const TablesDump now = DumpTables(m_settings);
        if (now == restored) {
            ++completed;
            ASSERT_EQ(Run({"undo", kindsId}).exitCode, 0);
            continue;
        }
        ASSERT_TRUE(now == kinds) << FirstDifference(kinds, now) << "\n" << killed.err;
    }
    RecordProperty("undos completed before the kill", completed);
}

}  // namespace
