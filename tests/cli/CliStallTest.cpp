// kobalin-cli when the database stops answering: a PostgreSQL backend of the run stopped
// with SIGSTOP answers neither its time limit nor a cancel, a listener that never answers
// keeps a connect waiting, and SQLite ODBC cannot cancel a wait for a locked file. The tool
// gives up on the connection, says so and ends; nothing uncommitted is ever committed.
#include "cli/CliInstallation.h"
#include "cli/CliRunner.h"
#include "db/SilentListener.h"
#include "settings/Settings.h"
#include "common/FrozenBackend.h"
#include "common/LockHolder.h"
#include "common/RunFiles.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

using testing::AnyOf;
using testing::HasSubstr;
using testing::Not;
using Clock = std::chrono::steady_clock;

// Without the client's own bound these runs would wait until the backend is continued.
constexpr auto kFrozenAtMost = std::chrono::seconds(60);

// Whether the main thread of process `pid` sleeps now (SQLite's wait for a locked file
// sleeps in short steps; nothing else in a run does).
bool MainThreadSleeps(int pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    syscall >> number;
    return number == 35 || number == 230;  // nanosleep, clock_nanosleep (x86-64)
}

struct TimedResult {
    CliResult result;
    Clock::duration afterSignal{};  // from the freeze or the Ctrl-C to the end of the run
};

class CliStall : public CliInstallation {
protected:
    // Runs `job` until its backend waits for the lock `condition` describes; then stops that
    // backend, lets `release` give the lock back, and (when `interrupt`) presses Ctrl-C. The
    // backend is continued once the run has ended, and gone before this returns.
    TimedResult StopTheWaitingBackend(const std::string& job, const std::map<std::string, std::string>& env,
                                      const std::string& condition, const std::function<void()>& release,
                                      bool interrupt)
    {
        std::optional<FrozenBackend> frozen;
        int backend = -1;
        Clock::time_point signalled;
        std::map<std::string, std::string> environment = env;
        environment["LC_ALL"] = "C.UTF-8";
        TimedResult timed;
        const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(1);
        timed.result = RunCli({{"--dir", m_dir.path(), job},
                               environment,
                               "",
                               [&](const std::string&) {
                                   const std::optional<int> pid = BackendWaitingForALock(m_settings, condition);
                                   backend = pid.value_or(-1);
                                   return pid.has_value() || Clock::now() > giveUp;
                               },
                               [&](int pid) {
                                   if (backend > 0)
                                       frozen.emplace(backend, kFrozenAtMost);
                                   signalled = Clock::now();
                                   release();
                                   if (interrupt)
                                       ::kill(pid, SIGINT);
                               }});
        timed.afterSignal = Clock::now() - signalled;
        frozen.reset();
        EXPECT_GT(backend, 0) << "the run never waited for the lock";
        if (backend > 0) {
            EXPECT_TRUE(BackendGone(m_settings, backend));
        }
        return timed;
    }

    // The migration, its backend stopped while it waits for a lock on opright, with the
    // tables before it copied inside its transaction.
    TimedResult StopTheMigration(const std::map<std::string, std::string>& env, bool interrupt)
    {
        PlaceCsb("system.csb");
        std::optional<LockHolder> lock(std::in_place, m_settings, "opright", LockHolder::writes);
        return StopTheWaitingBackend(
            "migrate", env, "relation = 'opright'::regclass", [&] { lock.reset(); }, interrupt);
    }

    void ExpectNoTableChanged()
    {
        for (const auto& [table, rows] : Counts())
            EXPECT_EQ(rows, 0) << table;
    }
};

TEST_F(CliStall, PastItsTimeLimitTheRunGivesUpOnAStoppedBackend)
{
    if (!TestDb().canFreezeBackend)
        GTEST_SKIP() << "needs a server process to stop";
    const TimedResult run = StopTheMigration({{"KOBALIN_QUERY_TIMEOUT", "3"}}, false);
    EXPECT_EQ(run.result.exitCode, 4) << run.result.err;
    EXPECT_THAT(run.result.err, HasSubstr("the server stopped answering: the statement \"INSERT INTO opright ...\" "
                                          "(psqlODBC) ran "));
    EXPECT_THAT(run.result.err, HasSubstr("past its time limit of 3 s; gave up on the connection. Its transaction was "
                                          "not committed and never will be"));
    // The limit, 5 s of grace and much room for a busy machine: far less than the freeze.
    EXPECT_LT(run.afterSignal, std::chrono::seconds(30));
    ExpectNoTableChanged();
    EXPECT_THAT(TraceText(), HasSubstr("the server stopped answering"));
}

TEST_F(CliStall, CtrlCGivesUpOnAStoppedBackendThatTheCancelCannotReach)
{
    if (!TestDb().canFreezeBackend)
        GTEST_SKIP() << "needs a server process to stop";
    const TimedResult run = StopTheMigration({{"KOBALIN_QUERY_TIMEOUT", "600"}}, true);
    EXPECT_EQ(run.result.exitCode, 130) << run.result.err;
    EXPECT_THAT(run.result.err, HasSubstr("interrupted, and the server stopped answering: the statement \"INSERT INTO "
                                          "opright ...\" (psqlODBC) was cancelled and did not end within 2 s; gave "
                                          "up on the connection."));
    EXPECT_LT(run.afterSignal, std::chrono::seconds(25));
    ExpectNoTableChanged();
}

// A COMMIT that reached a stopped backend may still be carried out when the backend goes
// on: the tool cannot know, and says so instead of claiming that nothing was changed.
TEST_F(CliStall, AStoppedCommitEndsWithItsOutcomeUnknown)
{
    if (!TestDb().canFreezeBackend)
        GTEST_SKIP() << "needs a server process to stop";
    // The restore's first table makes its COMMIT wait for an advisory lock that the test holds.
    CDatabase setup;
    setup.OpenEx(ServerConnectString(m_settings));
    setup.ExecuteSQL("CREATE OR REPLACE FUNCTION kobalin_wait_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
                     "$$BEGIN PERFORM pg_advisory_xact_lock(7311, 1); RETURN NULL; END$$");
    setup.ExecuteSQL("CREATE CONSTRAINT TRIGGER wait_at_commit AFTER INSERT ON tableno DEFERRABLE INITIALLY "
                     "DEFERRED FOR EACH ROW EXECUTE FUNCTION kobalin_wait_at_commit()");
    QueryRows(setup, "SELECT pg_advisory_lock(7311, 1)");

    const TimedResult run = StopTheWaitingBackend(
        "restore", {{"KOBALIN_QUERY_TIMEOUT", "3"}}, "locktype = 'advisory' AND classid = 7311",
        [&] { QueryRows(setup, "SELECT pg_advisory_unlock(7311, 1)"); }, false);
    EXPECT_EQ(run.result.exitCode, 10) << run.result.err;
    EXPECT_THAT(run.result.err, HasSubstr("the server stopped answering: COMMIT (psqlODBC) ran "));
    EXPECT_THAT(run.result.err, HasSubstr("Whether its transaction was committed is unknown"));
    EXPECT_THAT(run.result.err, Not(HasSubstr("not committed")));
    EXPECT_LT(run.afterSignal, std::chrono::seconds(30));
    EXPECT_THAT(CountRows(m_settings, "tableno"), AnyOf(0, 16)) << "all of the table or none";
    EXPECT_EQ(CountRows(m_settings, "syspara"), 0) << "nothing after it began";
}

// A postmaster that never answers: Ctrl-C ends the connect at once instead of after the
// login time limit.
TEST_F(CliStall, CtrlCWhileConnectingToASilentServer)
{
    if (!TestDb().socketDirectory)
        GTEST_SKIP() << "a silent server in a socket directory";
    const TempDir socketDir = TempDir::Short();
    const SilentListener silent(socketDir.file(".s.PGSQL." + std::string(std::getenv("PGPORT"))));
    ConnectionSettings silentServer = m_settings;
    silentServer.server = socketDir.path();
    ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), silentServer), 1);

    Clock::time_point interrupted;
    const CliResult r = RunCli({{"--dir", m_dir.path(), "init"},
                                {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_LOGIN_TIMEOUT", "60"}},
                                "",
                                [&](const std::string&) { return silent.accepted() > 0; },
                                [&](int pid) {
                                    interrupted = Clock::now();
                                    ::kill(pid, SIGINT);
                                }});
    const Clock::duration waited = Clock::now() - interrupted;
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("interrupted: connecting (psqlODBC) cannot be cancelled and did not end within 2 s; "
                                 "gave up on the connection. Nothing was changed through it."));
    EXPECT_LT(waited, std::chrono::seconds(25)) << "not the login time limit";
}

// SQLite ODBC cannot cancel its wait for a file that another connection has locked: Ctrl-C
// ends it all the same, and the tables stay as they were.
TEST_F(CliStall, CtrlCEndsAWaitForALockedSqliteFile)
{
    if (!TestDb().isFile || DriverOf(TestDb().driver).cancelsFromAnotherThread)
        GTEST_SKIP() << "the SQLite driver's wait for a lock";
    std::optional<LockHolder> lock(std::in_place, m_settings, "tableno", LockHolder::writes);
    Clock::time_point interrupted;
    bool waiting = false;
    const CliResult r = RunCli({{"--dir", m_dir.path(), "restore"},
                                {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_QUERY_TIMEOUT", "120"}},
                                "",
                                [](const std::string&) { return true; },
                                [&](int pid) {
                                    const auto deadline = Clock::now() + std::chrono::minutes(1);
                                    while (!(waiting = MainThreadSleeps(pid)) && Clock::now() < deadline)
                                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    interrupted = Clock::now();
                                    ::kill(pid, SIGINT);
                                }});
    const Clock::duration waited = Clock::now() - interrupted;
    lock.reset();
    EXPECT_TRUE(waiting) << "the run never waited for the file";
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("interrupted: the statement \"DELETE FROM tableno\" (SQLite ODBC) cannot be "
                                 "cancelled and did not end within 2 s; gave up on the connection. Its transaction "
                                 "was not committed and never will be"));
    // The driver's own wait would last a minute.
    EXPECT_LT(waited, std::chrono::seconds(30));
    ExpectNoTableChanged();
}

// psqlODBC hands the server the limit in milliseconds in 32 bits, and the drivers count a
// login's wait in milliseconds too: a limit beyond that is passed over like any unusable
// value, the tool says so, and the run goes on with the default.
TEST_F(CliStall, ATimeLimitTooLargeForTheDriverIsPassedOver)
{
    for (const char* variable : {"KOBALIN_LOGIN_TIMEOUT", "KOBALIN_QUERY_TIMEOUT"}) {
        for (const char* seconds : {"2147483", "2147484", "4294968"}) {
            SCOPED_TRACE(std::string(variable) + "=" + seconds);
            const CliResult r =
                RunCli({{"--dir", m_dir.path(), "restore"}, {{"LC_ALL", "C.UTF-8"}, {variable, seconds}}, "", {}, {}});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(CountRows(m_settings, "tableno"), 16);
            const std::string warning = std::string("warning: ") + variable + "=" + seconds +
                                        " is not a whole number of seconds from 1 to 2147483";
            if (std::string(seconds) == "2147483")
                EXPECT_THAT(r.err, Not(HasSubstr("warning:")));
            else
                EXPECT_THAT(r.err, HasSubstr(warning));
        }
    }
}

}  // namespace
