#pragma once
#include "common/ChildProcess.h"

#include <string>
#include <vector>

struct Outcome {
    double seconds = 0;        // wall time from start to end
    long peakKilobytes = 0;    // the child's peak resident memory
    int status = -1;           // exit status; -1 when it did not exit normally
};

// Runs a program (looked up in PATH) to its end with standard input from /dev/null and its
// output appended to `log`.
Outcome RunChild(const std::vector<std::string>& arguments, const ChildEnv& env, const std::string& log);

// The delaying proxy as a child process, stopped when this object goes.
class DelayProxy {
public:
    DelayProxy(const std::string& program, const std::string& socket, int delayMicroseconds);

    int Port() const { return m_port; }

private:
    ChildProcess m_process;
    int m_port = 0;
};

// The three load averages of /proc/loadavg.
std::string LoadAverage();
