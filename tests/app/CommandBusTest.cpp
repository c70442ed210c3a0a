// Command 1001 from outside: the real desktop program (offscreen) on the private session bus
// of this run, called with dbus-send as another program of the user would.
#include "common/ChildProcess.h"
#include "common/DemoInstallation.h"
#include "common/FrozenBackend.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kCall = "--dest=org.kobalin.Kobalin /org/kobalin/Kobalin/MainDialog "
                          "org.kobalin.Kobalin.MainDialog.InitialiseData";

// Output of a shell command (what dbus-send prints).
std::string Output(const std::string& command) { return RunCommand({"sh", "-c", command + " 2>&1"}).output; }

// True when the answer to the method is "accepted"; false for "not now". Fails on anything else.
bool CallInitialiseData()
{
    const std::string reply = Output("dbus-send --session --print-reply " + kCall);
    EXPECT_NE(reply.find("boolean"), std::string::npos) << reply;
    return reply.find("boolean true") != std::string::npos;
}

bool NameHasOwner()
{
    return Output("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                  "org.freedesktop.DBus.NameHasOwner string:org.kobalin.Kobalin")
               .find("boolean true") != std::string::npos;
}

// Waits up to a minute for a condition; a run that never comes must fail, not hang.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The desktop program on an installation, with its own trace; its output is the test's.
// Ended when the object goes.
class Program {
public:
    Program(const std::string& dir, const std::string& trace, const std::map<std::string, std::string>& extra = {})
        : m_process({.argv = {KOBALIN_DESKTOP_PROGRAM},
                     .env = Environment(dir, trace, extra),
                     .in = ChildStream::inherit,
                     .out = ChildStream::inherit,
                     .err = ChildStream::inherit})
    {
    }

    bool Running() const { return m_process.Running(); }

    // Its exit code once it has ended by itself (within a minute); nothing if it has not.
    std::optional<int> ExitCode()
    {
        const std::optional<int> status = m_process.WaitForExit(std::chrono::minutes(1));
        return status && *status >= 0 ? status : std::nullopt;
    }

private:
    static ChildEnv Environment(const std::string& dir, const std::string& trace,
                                const std::map<std::string, std::string>& extra)
    {
        ChildEnv env({{"QT_QPA_PLATFORM", "offscreen"}, {"KOBALIN_DIR", dir}, {"KOBALIN_TRACE", trace}});
        for (const auto& [name, value] : extra)
            env.Set(name, value);
        return env;
    }

    ChildProcess m_process;
};

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class CommandBus : public DemoInstallation {
protected:
    std::string Trace() const { return ReadFileBytes(m_trace); }

    const std::string m_trace = m_dir.file("trace.txt");
};

TEST_F(CommandBus, StartsTheRestoreFromOutside)
{
    const Program kobalin(m_dir.path(), m_trace);
    ASSERT_TRUE(WaitFor(NameHasOwner)) << Trace();
    EXPECT_TRUE(CallInitialiseData());
    // The last table of the restore is in: the run is at its success box.
    ASSERT_TRUE(WaitFor([&] { return CountRows(m_settings, "dicttype") == 13; })) << Trace();
    EXPECT_EQ(CountRows(m_settings, "tables"), 14);
    // The handler is still showing its box: the button is disabled, nothing more starts.
    EXPECT_FALSE(CallInitialiseData());
    EXPECT_EQ(Occurrences(Trace(), "migrate.Move()!=1"), 1U) << Trace();
}

TEST_F(CommandBus, StartsTheMigrationFromOutside)
{
    std::filesystem::copy_file(FixturePath("system.csb"), m_dir.file("system.csb"));
    const Program kobalin(m_dir.path(), m_trace);
    ASSERT_TRUE(WaitFor(NameHasOwner)) << Trace();
    EXPECT_TRUE(CallInitialiseData());
    ASSERT_TRUE(WaitFor([&] { return CountRows(m_settings, "caipu") == 16; })) << Trace();
    EXPECT_EQ(CountRows(m_settings, "tableno"), 8);
    EXPECT_EQ(CountRows(m_settings, "tables"), 0);  // no restore
}

// Two calls before the first command has run: one run, the second call told "not now".
TEST_F(CommandBus, ACallWhileACommandIsUnderWayStartsNothing)
{
    const Program kobalin(m_dir.path(), m_trace);
    ASSERT_TRUE(WaitFor(NameHasOwner)) << Trace();
    const std::string twice = Output("dbus-send --session --print-reply " + kCall +
                                     " && dbus-send --session "
                                     "--print-reply " +
                                     kCall);
    EXPECT_EQ(Occurrences(twice, "boolean true"), 1U) << twice;
    EXPECT_EQ(Occurrences(twice, "boolean false"), 1U) << twice;
    ASSERT_TRUE(WaitFor([&] { return CountRows(m_settings, "dicttype") == 13; })) << Trace();
    EXPECT_EQ(CountRows(m_settings, "tables"), 14);  // restored once, not twice
    EXPECT_EQ(Occurrences(Trace(), "migrate.Move()!=1"), 1U) << Trace();
}

TEST_F(CommandBus, ASecondInstanceLeavesTheNameToTheFirst)
{
    const Program first(m_dir.path(), m_trace);
    ASSERT_TRUE(WaitFor(NameHasOwner)) << Trace();
    const std::string secondTrace = m_dir.file("second.txt");
    const Program second(m_dir.path(), secondTrace);
    ASSERT_TRUE(WaitFor([&] { return !ReadFileBytes(secondTrace).empty(); }));
    EXPECT_NE(ReadFileBytes(secondTrace).find("org.kobalin.Kobalin is taken"), std::string::npos)
        << ReadFileBytes(secondTrace);
    EXPECT_TRUE(second.Running());
    EXPECT_TRUE(CallInitialiseData());
    ASSERT_TRUE(WaitFor([&] { return CountRows(m_settings, "dicttype") == 13; })) << Trace();
    EXPECT_EQ(Occurrences(Trace(), "migrate.Move()!=1"), 1U);
    EXPECT_EQ(ReadFileBytes(secondTrace).find("migrate.Move()"), std::string::npos);
}

TEST_F(CommandBus, WithoutASessionBusTheProgramStartsAsBefore)
{
    const Program kobalin(m_dir.path(), m_trace, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.file("no-bus")}});
    ASSERT_TRUE(WaitFor([&] { return !Trace().empty(); }));
    EXPECT_EQ(Trace(), "no session bus: command 1001 is not reachable from outside\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(kobalin.Running());
    EXPECT_FALSE(NameHasOwner());
}

// A server that stopped answering in the middle of the command: the program gives up on the
// connection past the time limit, says so in its trace and ends, as kobalin-cli does.
TEST_F(CommandBus, AServerThatStoppedAnsweringEndsTheProgram)
{
    if (!TestDb().canFreezeBackend)
        GTEST_SKIP() << "needs a server process to stop";
    std::optional<LockHolder> lock(std::in_place, m_settings, "lotcate", LockHolder::writes);
    Program kobalin(m_dir.path(), m_trace, {{"KOBALIN_QUERY_TIMEOUT", "3"}});
    ASSERT_TRUE(WaitFor(NameHasOwner)) << Trace();
    EXPECT_TRUE(CallInitialiseData());
    std::optional<int> backend;
    ASSERT_TRUE(WaitFor(
        [&] { return (backend = BackendWaitingForALock(m_settings, "relation = 'lotcate'::regclass")).has_value(); }));
    std::optional<FrozenBackend> frozen(std::in_place, *backend, std::chrono::seconds(60));
    lock.reset();
    const std::optional<int> code = kobalin.ExitCode();
    frozen.reset();
    EXPECT_EQ(code, 4);
    EXPECT_NE(Trace().find("the server stopped answering: the statement \"DELETE FROM lotcate\" (psqlODBC) ran "),
              std::string::npos)
        << Trace();
    EXPECT_TRUE(BackendGone(m_settings, *backend));
    EXPECT_EQ(CountRows(m_settings, "tableno"), 16) << "the table before stays restored";
}

}  // namespace
