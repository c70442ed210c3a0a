// Both real programs keep the password they hold out of core dumps: a real SIGQUIT with core
// dumps allowed, and the kernel's own word on whether it would dump a process (the owner of
// the files in /proc/<pid>, which turn root's for a process that may not be dumped).
#include "common/ChildProcess.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kPassword = "Zq9-core-secret";

// Whom the programs run as: as root the unprivileged "nobody", since the owner of the files
// in /proc/<pid> tells a process that may not be dumped only for a user other than root.
uid_t ChildUser() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

// A directory of the child's user, for its installation and its core files.
std::string ChildDir(const TempDir& dir, const std::string& name)
{
    const std::string path = dir.file(name);
    std::filesystem::create_directories(path);
    EXPECT_EQ(::chown(path.c_str(), ChildUser(), ChildUser()), 0) << path;
    return path;
}

// A program started on a pseudo-terminal of its own as ChildUser(), in `cwd`, with core
// dumps of any size allowed; killed when the object goes. The constructor returns once the
// program runs.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra, const std::string& cwd)
        : m_process(Setup(argv, extra, cwd))
    {
    }

    pid_t Pid() const { return m_process.Pid(); }

    // Reads what the program writes on its terminal until `text` has appeared, within `limit`.
    bool ReadUntil(const std::string& text, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_seen.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_process.OutputFd(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[512];
            const ssize_t n = ::read(m_process.OutputFd(), buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_seen.append(buffer, static_cast<std::size_t>(n));
        }
        m_seen.erase(0, m_seen.find(text) + text.size());
        return true;
    }

    void Type(const std::string& line) const { m_process.Write(line); }

    // Its exit status once it has ended within `limit` (-signal when a signal ended it).
    std::optional<int> Wait(std::chrono::seconds limit) { return m_process.WaitForExit(limit); }
    bool DumpedCore() const { return m_process.DumpedCore(); }

private:
    static ChildSetup Setup(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
                            const std::string& cwd)
    {
        ChildSetup setup{.argv = argv,
                         .onTerminal = true,
                         .uid = ::geteuid() == 0 ? static_cast<int>(ChildUser()) : -1,
                         .cwd = cwd,
                         .allowCoreDump = true};
        setup.env.Unset("KOBALIN_ALLOW_CORE");
        for (const auto& [name, value] : extra)
            setup.env.Set(name, value);
        return setup;
    }

    ChildProcess m_process;
    std::string m_seen;
};

// The owner of the process's files in /proc (its directory keeps the user's): root for a
// process the kernel will not dump.
std::optional<uid_t> ProcOwner(pid_t pid)
{
    struct stat info {};
    if (::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path().string());
    return files;
}

std::string KernelCorePattern()
{
    std::ifstream file("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(file, pattern);
    return pattern;
}

// kobalin-cli at its second password prompt holds the password typed at the first. Only
// KOBALIN_ALLOW_CORE=1 lets it be dumped, and that dump is where the password would be.
TEST(CoreDumps, TheCommandLineToolHoldingAPasswordIsNotDumped)
{
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "KOBALIN_ALLOW_CORE=1" : "by default");
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string installation = ChildDir(dir, "installation");
        const std::string cores = ChildDir(dir, "cores");
        std::map<std::string, std::string> env = {{"LC_ALL", "C.UTF-8"}};
        if (allowed)
            env["KOBALIN_ALLOW_CORE"] = "1";
        Child cli({KOBALIN_CLI, "--dir", installation, "config", "set", "--server", "s", "--database", "d", "--user",
                   "u"},
                  env, cores);
        ASSERT_TRUE(cli.ReadUntil("密码: ", 30s)) << "no first prompt";
        cli.Type(kPassword + "\n");
        ASSERT_TRUE(cli.ReadUntil("重输密码: ", 30s)) << "no second prompt";

        EXPECT_EQ(ProcOwner(cli.Pid()), allowed ? ChildUser() : 0);
        ASSERT_EQ(::kill(cli.Pid(), SIGQUIT), 0);
        const std::optional<int> status = cli.Wait(120s);
        ASSERT_TRUE(status) << "still running after SIGQUIT";
        ASSERT_EQ(*status, -SIGQUIT);
        if (!allowed) {
            EXPECT_FALSE(cli.DumpedCore());
            EXPECT_EQ(FilesIn(cores), std::vector<std::string>{});
        } else if (!cli.DumpedCore()) {
            // A sanitizer build turns core dumps off itself; the kernel's word above still holds.
            std::cout << "no core dump was written here (core_pattern '" << KernelCorePattern() << "')\n";
        } else {
            for (const std::string& core : FilesIn(cores)) {
                EXPECT_NE(ReadFileBytes(core).find(kPassword), std::string::npos) << core;
            }
        }
        EXPECT_FALSE(std::filesystem::exists(installation + "system.cfg"));
    }
}

// The desktop program becomes non-dumpable as it starts, before a dialog can read system.cfg
// or take a password, and SIGQUIT then writes no core.
TEST(CoreDumps, TheDesktopProgramIsNotDumpable)
{
#ifndef KOBALIN_DESKTOP_PROGRAM
    GTEST_SKIP() << "the desktop program is not built";
#else
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string installation = ChildDir(dir, "installation");
    const std::string cores = ChildDir(dir, "cores");
    const std::string home = ChildDir(dir, "home");
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    Child desktop({KOBALIN_DESKTOP_PROGRAM},
                  {{"QT_QPA_PLATFORM", "offscreen"},
                   {"KOBALIN_DIR", installation},
                   {"HOME", home},
                   {"KOBALIN_PROFILE", installation + "kobalin.ini"},
                   {"KOBALIN_TRACE", installation + "trace.txt"},
                   {"KOBALIN_LOG", installation + "cs.err"},
                   {"XDG_RUNTIME_DIR", home},
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kobalin-no-bus"}},
                  cores);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (ProcOwner(desktop.Pid()) != 0u && !desktop.Wait(0s) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ProcOwner(desktop.Pid()), 0u);
    ASSERT_FALSE(desktop.Wait(0s)) << "the program ended by itself";
    ASSERT_EQ(::kill(desktop.Pid(), SIGQUIT), 0);
    const std::optional<int> status = desktop.Wait(120s);
    ASSERT_TRUE(status) << "still running after SIGQUIT";
    EXPECT_EQ(*status, -SIGQUIT);
    EXPECT_FALSE(desktop.DumpedCore());
    EXPECT_EQ(FilesIn(cores), std::vector<std::string>{});
#endif
}

}  // namespace
