#include "BenchProcess.h"

#include "support/CUniqueFd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void Exec(std::vector<char*>& argv, std::vector<char*>& envp, int in, int out)
{
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

BenchEnv::BenchEnv()
{
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            m_vars[text.substr(0, equals)] = text.substr(equals + 1);
    }
}

std::vector<std::string> BenchEnv::Entries() const
{
    std::vector<std::string> entries;
    for (const auto& [name, value] : m_vars)
        entries.push_back(name + "=" + value);
    return entries;
}

Outcome RunChild(const std::vector<std::string>& arguments, const BenchEnv& env, const std::string& log)
{
    std::vector<std::string> args = arguments;
    std::vector<std::string> vars = env.Entries();
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(vars);
    const CUniqueFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const CUniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!in.valid() || !out.valid())
        throw std::runtime_error("cannot open /dev/null or " + log);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        Exec(argv, envp, in.get(), out.get());
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed");
    }
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.peakKilobytes = usage.ru_maxrss;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

DelayProxy::DelayProxy(const std::string& program, const std::string& socket, int delayMicroseconds)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const CUniqueFd readEnd(pipeFds[0]);
    CUniqueFd writeEnd(pipeFds[1]);
    const CUniqueFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    std::vector<std::string> args{program, socket, std::to_string(delayMicroseconds)};
    std::vector<std::string> vars = BenchEnv().Entries();
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(vars);
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0)
        Exec(argv, envp, in.get(), writeEnd.get());
    writeEnd = CUniqueFd();
    std::string line;
    char c = 0;
    while (::read(readEnd.get(), &c, 1) == 1 && c != '\n')
        line += c;
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("the delaying proxy did not start: " + line);
    }
}

DelayProxy::~DelayProxy()
{
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}
