/*
 * Starts programs with fork and exec and collects their exit status. ChildProcess leaves its
 * program running beside the test, while RunCommand blocks until the output ends and the program
 * has exited. Running is the non-blocking check that reaps an ended child; WaitForExit repeats it
 * through WaitUntil, and Terminate relies on both.
 */
#include "x11/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <thread>

extern char** environ;

namespace {

// Collecting by name lets an extra entry replace an inherited one instead of standing beside it.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& extra)
{
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        env[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra)
        env[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : env)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into the strings' own buffers, so the strings must outlive them unchanged. The
// closing null marks the end of the list for exec.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void Exec(std::vector<char*>& argv, std::vector<char*>& envp, int keepFd, int outFd)
{
    // The copy made by dup2 does not inherit close-on-exec, so it survives the exec although the
    // pipe was opened with O_CLOEXEC.
    if (outFd >= 0)
        ::dup2(outFd, STDOUT_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        if (outFd < 0)
            ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    if (keepFd >= 0)
        ::fcntl(keepFd, F_SETFD, 0);
    // It goes with the test, however the test ends: no X server is left behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           int keepFd)
{
    // Prepared before the fork, as allocating in the child could block on a lock another thread
    // held at that moment.
    std::vector<std::string> args = argv;
    std::vector<std::string> entries = EnvironmentWith(env);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(entries);
    m_pid = ::fork();
    if (m_pid == 0)
        Exec(argp, envp, keepFd, -1);
}

ChildProcess::~ChildProcess() { Terminate(); }

void ChildProcess::Reap(int status)
{
    // An exit with 3 is stored as 3, an end by SIGTERM (15) as -15.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

bool ChildProcess::Running()
{
    // A reaped pid may already belong to another process, and -1 from a failed fork would make
    // waitpid take any child.
    if (m_status || m_pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        Reap(status);
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit)
{
    WaitUntil([this] { return !Running(); }, limit);
    return m_status;
}

void ChildProcess::Terminate()
{
    if (!Running())
        return;
    ::kill(m_pid, SIGTERM);
    // SIGKILL cannot be caught or ignored, hence the wait without a limit after it.
    if (!WaitForExit(std::chrono::seconds(5))) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid)
            Reap(status);
    }
}

CommandResult RunCommand(const std::vector<std::string>& argv)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> args = argv;
    std::vector<std::string> entries = EnvironmentWith({});
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(entries);
    const pid_t pid = ::fork();
    if (pid == 0)
        Exec(argp, envp, -1, pipeFds[1]);
    ::close(pipeFds[1]);
    CommandResult result;
    std::array<char, 4096> buffer{};
    // End of file comes only once the write end is closed everywhere, which is why the parent
    // closes its copy first. Reading before waitpid keeps a child with much output from blocking
    // on a full pipe.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0;)
        result.output.append(buffer.data(), static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Asked before the clock is read, so even a limit of zero gives the condition one try.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
