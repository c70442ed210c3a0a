// kobalin-cli when the server stops answering at any call of a run, not only at a statement:
// the relay in front of the test cluster freezes a backend just before the call reaches it
// (a catalogue query psqlODBC sends on its own, a cursor's CLOSE, a setting, the connect...).
// Whatever the call, the run gives up within its time limit and the watchdog's grace, or 2 s
// after Ctrl-C, and commits nothing.
#include "cli/CliInstallation.h"
#include "cli/CliRunner.h"
#include "common/FreezingRelay.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;
using Clock = std::chrono::steady_clock;

// Without the client's own bound these runs would wait until the backend is continued.
constexpr auto kFrozenAtMost = std::chrono::seconds(60);

// The temporary files of snapshots never finished that are in the snapshot folder.
std::vector<std::string> UnfinishedSnapshots()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::getenv("KOBALIN_SNAPSHOT_DIR"), error)) {
        if (entry.path().extension() == ".partial")
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// Where a run's connections freeze: `connection` counts them in the order the run opens
// them (for a run that changes data: 1 the run's lock, 2 its snapshot, 3 the job; for undo:
// 1 the lock, 2 the undo, 3 its snapshot of the present), `message` is a piece of the first
// message to that backend that is held there (after one holding `after`, where given: the
// snapshot's connection closes the cursor of its wait for earlier runs first).
struct FrozenCall {
    const char* name;
    const char* job;
    int connection;
    const char* message;
    int quietExitCode;  // without Ctrl-C
    const char* said;   // what the run says it gave up on
    const char* after = nullptr;
};

const FrozenCall kFrozenCalls[] = {
    {"SnapshotConnect", "init", 2, "SET DateStyle", 5, "connecting (psqlODBC)"},
    {"SnapshotIsolation", "init", 2, "SET SESSION CHARACTERISTICS", 4,
     "setting the connection's transaction isolation (psqlODBC)"},
    {"SnapshotTableList", "init", 2, "pg_catalog.pg_class", 4, "the catalogue's list of tables (psqlODBC)"},
    {"SnapshotColumnsQuery", "init", 2, "a.attname", 4,
     "describing the result of \"SELECT * FROM tableno\" (psqlODBC)"},
    {"SnapshotCursorClose", "init", 2, "close \"SQL_CUR", 4,
     "closing the statement \"SELECT * FROM tableno\" (psqlODBC)", "SELECT * FROM tableno"},
    {"SnapshotEnd", "init", 2, "ROLLBACK", 4, "ROLLBACK (psqlODBC)"},
    {"MigrationLockOfChanges", "migrate", 3, "pg_advisory_xact_lock", 4,
     "the statement \"SELECT pg_advisory_xact_lock ...\" (psqlODBC)"},
    {"MigrationInsert", "migrate", 3, "INSERT INTO caipu", 4, "the statement \"INSERT INTO caipu ...\" (psqlODBC)"},
    {"RestoreDelete", "restore", 3, "DELETE FROM tableno", 4, "the statement \"DELETE FROM tableno\" (psqlODBC)"},
    // The undo's first catalogue question is for the computed columns, its first cursor the
    // server's name for itself.
    {"UndoColumnsQuery", "undo", 2, "a.attname", 4,
     "describing the result of \"SELECT attname FROM pg_attribute WHERE attrelid = quote_iden ...\" (psqlODBC)"},
    {"UndoCursorClose", "undo", 2, "close \"SQL_CUR", 4,
     "closing the statement \"SELECT system_identifier::text || ...\" (psqlODBC)"},
    {"UndoDelete", "undo", 2, "DELETE FROM tableno", 4, "the statement \"DELETE FROM tableno\" (psqlODBC)"},
    {"UndoSnapshotColumnsQuery", "undo", 3, "a.attname", 4,
     "describing the result of \"SELECT * FROM tableno\" (psqlODBC)"},
    {"LockTake", "restore", 1, "pg_try_advisory_lock", 4,
     "the statement \"SELECT CASE WHEN pg_try_advisory_lock ...\""},
    {"LockConfirm", "migrate", 1, "pg_locks", 4, "the statement \"SELECT COUNT ...\" (psqlODBC)"},
};

struct FrozenCallRun {
    FrozenCall call;
    bool interrupt;
};

// An installation whose system.cfg reaches the test database through the relay.
class RelayedInstallation : public CliInstallation {
protected:
    explicit RelayedInstallation(std::chrono::steady_clock::duration frozenAtMost) : m_relay(frozenAtMost) {}

    void SetUp() override
    {
        CliInstallation::SetUp();
        ConnectionSettings relayed = m_settings;
        relayed.server = m_relay.socketDir();
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), relayed), 1);
        PlaceCsb("system.csb");
    }

    FreezingRelay m_relay;
};

class CliFrozenCall : public RelayedInstallation, public testing::WithParamInterface<FrozenCallRun> {
protected:
    CliFrozenCall() : RelayedInstallation(kFrozenAtMost) {}
};

TEST_P(CliFrozenCall, TheRunGivesUpOnTheFrozenCall)
{
    const FrozenCall& call = GetParam().call;
    const bool interrupt = GetParam().interrupt;
    const std::map<std::string, std::string> env = {{"LC_ALL", "C.UTF-8"},
                                                    {"KOBALIN_QUERY_TIMEOUT", "1"},
                                                    {"KOBALIN_LOGIN_TIMEOUT", "1"}};
    if (std::string(call.job) == "undo") {
        const CliResult restored = RunCli({{"--dir", m_dir.path(), "restore"}, env, "", {}, {}});
        ASSERT_EQ(restored.exitCode, 0) << restored.err;
    }
    const std::map<std::string, long> before = Counts();

    // Shared: the relay may still ask after this test's body has returned.
    const auto seenAfter = std::make_shared<bool>(call.after == nullptr);
    m_relay.FreezeAt([call, seenAfter](const RelayedMessage& message) {
        if (message.connection != call.connection)
            return false;
        if (!*seenAfter) {
            *seenAfter = message.body.find(call.after) != std::string::npos;
            return false;
        }
        return message.body.find(call.message) != std::string::npos;
    });
    const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(1);
    Clock::time_point frozen;
    const CliResult r =
        RunCli({{"--dir", m_dir.path(), call.job},
                env,
                "",
                [&](const std::string&) { return m_relay.frozenBackend().has_value() || Clock::now() > giveUp; },
                [&](int pid) {
                    frozen = Clock::now();
                    if (interrupt)
                        ::kill(pid, SIGINT);
                }});
    const Clock::duration afterFreeze = Clock::now() - frozen;
    const std::optional<int> backend = m_relay.frozenBackend();
    m_relay.Thaw();
    ASSERT_TRUE(backend.has_value()) << "never reached the call:\n" << m_relay.Log();
    EXPECT_TRUE(BackendGone(m_settings, *backend));

    if (interrupt) {
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_THAT(r.err, HasSubstr("interrupted"));
        // Ctrl-C's grace, and much room for a busy machine: far less than the freeze.
        EXPECT_LT(afterFreeze, std::chrono::seconds(25));
    } else {
        EXPECT_EQ(r.exitCode, call.quietExitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr("the server stopped answering: "));
        EXPECT_LT(afterFreeze, std::chrono::seconds(30));
    }
    EXPECT_THAT(r.err, HasSubstr(call.said));
    EXPECT_THAT(r.err, HasSubstr("gave up on the connection"));
    EXPECT_THAT(r.err, Not(HasSubstr("cannot connect")));
    EXPECT_EQ(Counts(), before) << "nothing committed";
    // A run that gives up takes its unfinished snapshot with it, not the next run's clean-up.
    EXPECT_THAT(UnfinishedSnapshots(), testing::IsEmpty());
}

std::vector<FrozenCallRun> AllRuns()
{
    std::vector<FrozenCallRun> runs;
    for (const FrozenCall& call : kFrozenCalls) {
        runs.push_back({call, false});
        runs.push_back({call, true});
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfCall, CliFrozenCall, testing::ValuesIn(AllRuns()),
                         [](const testing::TestParamInfo<FrozenCallRun>& run) {
                             return std::string(run.param.call.name) + (run.param.interrupt ? "CtrlC" : "Quiet");
                         });

// Ctrl-C while a connect waits (its backend frozen for a second): the connect cannot be
// cancelled and ends when the backend goes on, and the run's next call is refused. Whatever
// connection it was, the run says it was interrupted, never that it could not connect.
struct EarlyInterrupt {
    const char* name;
    std::vector<std::string> args;
    int connection;  // numbered as above; a dry run's second is its count of the tables
};

const EarlyInterrupt kEarlyInterrupts[] = {
    {"InitLock", {"init"}, 1},
    {"InitSnapshot", {"init"}, 2},
    {"InitMigration", {"init"}, 3},
    {"RestoreRestore", {"restore"}, 3},
    {"UndoLock", {"undo"}, 1},
    {"UndoUndo", {"undo"}, 2},
    {"UndoSnapshot", {"undo"}, 3},
    {"DryRunLock", {"init", "--dry-run"}, 1},
    {"DryRunCount", {"init", "--dry-run"}, 2},
};

class CliEarlyCtrlC : public RelayedInstallation, public testing::WithParamInterface<EarlyInterrupt> {
protected:
    CliEarlyCtrlC() : RelayedInstallation(std::chrono::seconds(1)) {}
};

TEST_P(CliEarlyCtrlC, EndsWith130AndSaysInterrupted)
{
    const EarlyInterrupt& early = GetParam();
    const std::map<std::string, std::string> env = {{"LC_ALL", "C.UTF-8"}};
    if (early.args.front() == "undo") {
        const CliResult restored = RunCli({{"--dir", m_dir.path(), "restore"}, env, "", {}, {}});
        ASSERT_EQ(restored.exitCode, 0) << restored.err;
    }
    const std::map<std::string, long> before = Counts();
    m_relay.FreezeAt([&](const RelayedMessage& message) {
        return message.connection == early.connection && message.body.find("SET DateStyle") != std::string::npos;
    });
    std::vector<std::string> args{"--dir", m_dir.path()};
    args.insert(args.end(), early.args.begin(), early.args.end());
    const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(1);
    const CliResult r =
        RunCli({args, env, "",
                [&](const std::string&) { return m_relay.frozenBackend().has_value() || Clock::now() > giveUp; },
                [&](int pid) { ::kill(pid, SIGINT); }});
    ASSERT_TRUE(m_relay.frozenBackend().has_value()) << "never reached the connect:\n" << m_relay.Log();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("interrupted"));
    EXPECT_THAT(r.err, Not(HasSubstr("cannot connect")));
    EXPECT_THAT(r.err, Not(HasSubstr("打开数据库失败")));
    EXPECT_EQ(Counts(), before);
}

class CliTimeLimits : public RelayedInstallation {
protected:
    CliTimeLimits() : RelayedInstallation(kFrozenAtMost) {}
};

// The run's lock connection waits for its statements as long as any statement may, whatever
// the login may take: psqlODBC sets the statement_timeout of each in milliseconds.
TEST_F(CliTimeLimits, ALoginTimeoutIsNeverAStatementTimeout)
{
    const CliResult r = RunCli({{"--dir", m_dir.path(), "restore"},
                                {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_LOGIN_TIMEOUT", "7"}, {"KOBALIN_QUERY_TIMEOUT", "9"}},
                                "",
                                {},
                                {}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = m_relay.Log();
    EXPECT_THAT(log, HasSubstr("\n1 Q SET statement_timeout = 9000 \n")) << log;
    EXPECT_THAT(log, Not(HasSubstr("statement_timeout = 7000"))) << log;
}

INSTANTIATE_TEST_SUITE_P(AtEveryConnect, CliEarlyCtrlC, testing::ValuesIn(kEarlyInterrupts),
                         [](const testing::TestParamInfo<EarlyInterrupt>& run) { return std::string(run.param.name); });

}  // namespace
