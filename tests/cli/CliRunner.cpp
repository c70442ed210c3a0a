#include "cli/CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::vector<std::string> Environment(const std::map<std::string, std::string>& extra)
{
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            all[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : extra)
        all[name] = value;
    std::vector<std::string> list;
    for (const auto& [name, value] : all)
        list.push_back(name + "=" + value);
    return list;
}

[[noreturn]] void Exec(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::vector<char*> argv{const_cast<char*>(KOBALIN_CLI)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    ::execve(KOBALIN_CLI, argv.data(), envp.data());
    ::_exit(127);
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

bool ReadSome(int fd, std::string& into)
{
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

CliResult RunCli(const CliRun& run)
{
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
        throw std::runtime_error("pipe");
    const std::vector<std::string> env = Environment(run.env);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        ::setsid();  // no controlling terminal: the tool must not find one
        if (run.uid >= 0 && (::setgid(static_cast<gid_t>(run.uid)) != 0 || ::setuid(static_cast<uid_t>(run.uid)) != 0))
            ::_exit(126);
        Exec(run.args, env);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    [[maybe_unused]] const ssize_t written = ::write(in[1], run.input.data(), run.input.size());
    ::close(in[1]);

    CliResult result;
    bool waiting = static_cast<bool>(run.waitFor);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    // While it waits for its moment, waitFor is asked at least every 100 ms, output or not.
    while (open > 0) {
        const int ready = ::poll(fds, 2, waiting ? 100 : 60000);
        if (ready < 0 || (ready == 0 && !waiting))
            break;
        for (pollfd& p : fds) {
            if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP)) != 0) {
                if (!ReadSome(p.fd, p.fd == out[0] ? result.out : result.err)) {
                    ::close(p.fd);
                    p.fd = -1;
                    --open;
                }
            }
        }
        if (waiting && run.waitFor(result.err)) {
            waiting = false;
            run.then(pid);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = ExitCodeOf(status);
    return result;
}

CliResult RunCliOnTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& answers)
{
    const std::vector<std::string> environment = Environment(env);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0)
        Exec(args, environment);
    CliResult result;
    std::size_t answered = 0;
    std::size_t promptsSeen = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0 || !ReadSome(master, result.out))
            break;
        // Each prompt ends in ": "; answer it once it shows.
        std::size_t at = 0;
        std::size_t prompts = 0;
        while ((at = result.out.find(": ", at)) != std::string::npos) {
            ++prompts;
            at += 2;
        }
        while (promptsSeen < prompts && answered < answers.size()) {
            const std::string line = answers[answered++] + "\n";
            [[maybe_unused]] const ssize_t n = ::write(master, line.data(), line.size());
            ++promptsSeen;
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = ExitCodeOf(status);
    return result;
}
