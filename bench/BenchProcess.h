#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// The environment of a child: the bench's own, with some variables set or removed.
class BenchEnv {
public:
    BenchEnv();
    void Set(const std::string& name, const std::string& value) { m_vars[name] = value; }
    void Unset(const std::string& name) { m_vars.erase(name); }
    std::vector<std::string> Entries() const;

private:
    std::map<std::string, std::string> m_vars;
};

struct Outcome {
    double seconds = 0;        // wall time from start to end
    long peakKilobytes = 0;    // the child's peak resident memory
    int status = -1;           // exit status; -1 when it did not exit normally
};

// Runs a program (looked up in PATH) to its end with standard input from /dev/null and its
// output appended to `log`.
Outcome RunChild(const std::vector<std::string>& arguments, const BenchEnv& env, const std::string& log);

// The delaying proxy as a child process, stopped when this object goes.
class DelayProxy {
public:
    DelayProxy(const std::string& program, const std::string& socket, int delayMicroseconds);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// The three load averages of /proc/loadavg.
std::string LoadAverage();
