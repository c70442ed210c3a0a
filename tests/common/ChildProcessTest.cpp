// The child-process helper every test that runs a program is built on: what it captures,
// what it passes in, the statuses it reports and that none of its waits outlasts its bound.
#include "common/ChildProcess.h"
#include "common/EnvScope.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ChildProcess, CapturesWhatItWritesAndReportsHowItEnded)
{
    const struct {
        const char* name;
        std::vector<std::string> argv;
        std::string input;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"input echoed, streams apart", {"sh", "-c", "cat; echo err >&2; exit 3"}, "in\n", "in\n", "err\n", 3},
        {"environment set and removed",
         {"sh", "-c", "printf '%s|%s' \"$KOBALIN_CP_SET\" \"${KOBALIN_CP_GONE-unset}\""},
         "",
         "value|unset",
         "",
         0},
        {"ended by a signal", {"sh", "-c", "echo before; kill -TERM $$"}, "", "before\n", "", -SIGTERM},
        {"a program that cannot start", {"/nonexistent/program"}, "", "", "", 127},
    };
    const EnvScope gone("KOBALIN_CP_GONE", "here");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildEnv env;
        env.Set("KOBALIN_CP_SET", "value");
        env.Unset("KOBALIN_CP_GONE");
        ChildProcess child(
            {.argv = c.argv, .env = env, .in = ChildStream::pipe, .out = ChildStream::pipe, .err = ChildStream::pipe});
        child.Write(c.input);
        child.CloseInput();
        const ChildOutput output = child.Collect(seconds(60));
        EXPECT_EQ(output.out, c.out);
        EXPECT_EQ(output.err, c.err);
        EXPECT_EQ(child.WaitForExit(seconds(60)), c.status);
    }
}

// Input for a program that ended before reading it (as a refused run does) is dropped: the
// closed pipe does not end the test with SIGPIPE, and the test's signals are as before.
TEST(ChildProcess, InputForAProgramThatHasEndedIsDropped)
{
    ChildProcess child({.argv = {"true"}, .in = ChildStream::pipe});
    ASSERT_EQ(child.WaitForExit(seconds(10)), 0);
    child.Write(std::string(256 * 1024, 'x'));
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    sigset_t blocked;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGPIPE));
}

TEST(ChildProcess, OutputAndErrorAppendedToOneFile)
{
    const TempDir dir;
    WriteFileBytes(dir.file("log"), "earlier\n");
    ChildProcess child({.argv = {"sh", "-c", "echo out; echo err >&2"}, .errToOut = true, .outFile = dir.file("log")});
    EXPECT_EQ(child.WaitForExit(seconds(60)), 0);
    EXPECT_EQ(ReadFileBytes(dir.file("log")), "earlier\nout\nerr\n");
}

// The watch sees the output as it comes and acts at its moment; then reading goes on to the end.
TEST(ChildProcess, TheWatchActsWhileTheProgramRuns)
{
    ChildProcess child({.argv = {"sh", "-c", "echo ready >&2; exec sleep 60"}, .err = ChildStream::pipe});
    int asked = 0;
    const ChildOutput output = child.Collect(seconds(60), [&](const ChildOutput& sofar) {
        ++asked;
        if (sofar.err != "ready\n")
            return false;
        child.Signal(SIGKILL);
        return true;
    });
    EXPECT_EQ(output.err, "ready\n");
    EXPECT_GE(asked, 1);
    EXPECT_EQ(child.WaitForExit(seconds(60)), -SIGKILL);
}

// A program that never ends: each wait gives up at its bound, and the object ends it.
TEST(ChildProcess, WaitsEndAtTheirBound)
{
    const auto start = std::chrono::steady_clock::now();
    {
        ChildProcess child({.argv = {"sh", "-c", "trap '' TERM; sleep 120"}, .out = ChildStream::pipe});
        EXPECT_EQ(child.WaitForExit(milliseconds(200)), std::nullopt);
        EXPECT_TRUE(child.Running());
        EXPECT_EQ(child.Collect(milliseconds(200)).out, "");
    }  // SIGTERM ignored: SIGKILL after a few seconds
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(30));
}

// On a terminal the program sees one, and what is typed answers its prompt.
TEST(ChildProcess, OnATerminalTheProgramIsAnswered)
{
    ChildProcess child({.argv = {"sh", "-c", "test -t 0 && test -t 1 && printf 'name: ' && read a && echo \"got $a\""},
                        .onTerminal = true});
    const ChildOutput output = child.Collect(seconds(60), [&](const ChildOutput& sofar) {
        if (sofar.out.find("name: ") == std::string::npos)
            return false;
        child.Write("kobalin\n");
        return true;
    });
    EXPECT_NE(output.out.find("got kobalin"), std::string::npos) << output.out;
    EXPECT_EQ(child.WaitForExit(seconds(60)), 0);
}

// Whether a process has ended: gone, or a zombie its new parent has yet to reap.
bool HasEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t state = line.rfind(") ");
    return state == std::string::npos || line[state + 2] == 'Z' || line[state + 2] == 'X';
}

// A working directory that cannot be entered ends the child before its program runs.
TEST(ChildProcess, StartsInItsWorkingDirectory)
{
    const TempDir dir;
    const struct {
        std::string cwd;
        std::string out;
        int status;
    } cases[] = {
        {dir.path(), std::filesystem::canonical(dir.path()).string() + "\n", 0},
        {dir.file("missing"), "", 126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        const CommandResult result = RunCommand(ChildSetup{.argv = {"sh", "-c", "pwd -P"}, .cwd = c.cwd});
        EXPECT_EQ(result.output, c.out);
        EXPECT_EQ(result.status, c.status);
    }
}

// What a child of its own group started ends with it when the group is signalled.
TEST(ChildProcess, ASignalToItsGroupEndsWhatItStarted)
{
    ChildProcess child({.argv = {"sh", "-c", "sleep 120 & echo $!; wait"}, .out = ChildStream::pipe, .ownGroup = true});
    pid_t started = -1;
    child.Collect(seconds(60), [&](const ChildOutput& sofar) {
        if (sofar.out.find('\n') == std::string::npos)
            return false;
        started = static_cast<pid_t>(std::stol(sofar.out));
        child.SignalGroup(SIGKILL);
        return true;
    });
    ASSERT_GT(started, 0);
    EXPECT_EQ(child.WaitForExit(seconds(60)), -SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return HasEnded(started); }, seconds(30))) << "sleep " << started << " still runs";
}

}  // namespace
