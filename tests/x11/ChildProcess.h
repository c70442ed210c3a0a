#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A program the test starts, with this process's environment plus some entries of its own.
// Ended (SIGTERM, then SIGKILL) when the object goes, unless it has ended by itself.
class ChildProcess {
public:
    // `keepFd` stays open in the child under its own number (a pipe the child writes to).
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 int keepFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running();
    // The exit status once it has ended within `limit`; none when it is still running (or
    // was ended by a signal: then -signal).
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);
    void Terminate();

private:
    void Reap(int status);

    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// What a command prints on its standard output (standard error dropped), and its exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv);

// Asks `condition` every few milliseconds until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
