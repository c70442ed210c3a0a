#pragma once
#include "support/CUniqueFd.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The environment of a child: this process's own, with some variables set or removed.
class ChildEnv {
public:
    ChildEnv();
    explicit ChildEnv(const std::map<std::string, std::string>& extra);  // this process's, with these set
    void Set(const std::string& name, const std::string& value) { m_vars[name] = value; }
    void Unset(const std::string& name) { m_vars.erase(name); }
    std::vector<std::string> Entries() const;

private:
    std::map<std::string, std::string> m_vars;
};

// Where a standard stream of a child goes: the test's own, /dev/null, or a pipe the test reads
// (standard input: writes).
enum class ChildStream { inherit, null, pipe };

// How a child starts. Standard error may follow standard output, which may be appended to a
// file; on a terminal all three are one pseudo-terminal the test reads and writes.
struct ChildSetup {
    std::vector<std::string> argv{};  // argv[0] is looked up in PATH unless it names a path
    ChildEnv env{};
    ChildStream in = ChildStream::null;
    ChildStream out = ChildStream::null;
    ChildStream err = ChildStream::null;
    bool errToOut = false;
    std::string outFile{};  // when set, standard output is appended to this file
    bool onTerminal = false;
    unsigned short columns = 0;  // on a terminal: its width, when set
    int keepFd = -1;             // stays open in the child under its own number
    bool newSession = false;     // no controlling terminal: the program must not find one
    int uid = -1;                // when set (as root), runs as that user and its group alone
    std::string cwd{};           // when set, its working directory
    bool ownGroup = false;       // leads a process group of its own (see SignalGroup)
    bool allowCoreDump = false;  // its core size limit raised to the hard limit
    bool endWithParent = false;  // ended (SIGTERM) when the thread that started it ends
};

// What a child wrote on its captured streams (on a terminal: all of it in `out`).
struct ChildOutput {
    std::string out;
    std::string err;
};

// A program a test or a benchmark starts: the one place that execs a program, reads a child's
// output, signals it and reaps it. The constructor returns once the program runs (or could not
// be started). Ended (SIGTERM, then SIGKILL) when the object goes, unless it has ended by itself.
class ChildProcess {
public:
    explicit ChildProcess(const ChildSetup& setup);  // throws std::runtime_error when it cannot start
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Running() const;
    // The exit status once it has ended within `limit` (-signal when a signal ended it); none
    // while it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);
    // Waits however long it takes, for a benchmark's child; a test bounds its waits.
    int Wait();
    void Signal(int signal) const;
    // To the whole of its process group (ownGroup): what it started ends with it.
    void SignalGroup(int signal) const;
    // Whether the signal that ended it wrote a core dump.
    bool DumpedCore() const { return m_dumpedCore; }
    void Terminate();
    // Its resource use, once reaped (the peak resident memory of a benchmark's child).
    const rusage& Usage() const { return m_usage; }

    // Writes to its standard input (or its terminal); then closes standard input.
    void Write(const std::string& text) const;
    void CloseInput() { m_in = CUniqueFd(); }
    // The read end of its standard output, for a caller that reads it itself.
    int OutputFd() const { return m_out.valid() ? m_out.get() : m_terminal.get(); }

    // Reads its captured streams until they close, or nothing came for `idleLimit`. `watch`,
    // while given, is asked with what came so far on each output and at least every 100 ms,
    // until it says true.
    ChildOutput Collect(std::chrono::milliseconds idleLimit,
                        const std::function<bool(const ChildOutput& sofar)>& watch = {});

private:
    bool Reap(bool block) const;

    pid_t m_pid = -1;
    CUniqueFd m_pidFd;
    CUniqueFd m_in, m_out, m_err, m_terminal;
    mutable std::optional<int> m_status;
    mutable rusage m_usage{};
    mutable bool m_dumpedCore = false;
};

// What a command prints on its standard output (standard error dropped unless the setup says
// otherwise), and its exit status (-1 when it did not exit by itself within `limit`).
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv);
CommandResult RunCommand(ChildSetup setup, std::chrono::milliseconds limit = std::chrono::minutes(1));

// Asks `condition` every few milliseconds until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
