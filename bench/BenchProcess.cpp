/*
 * Runs child processes for the benchmarks: RunChild measures one to its end, while DelayProxy
 * keeps one running and learns its port from the first line it prints.
 */
#include "BenchProcess.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

Outcome RunChild(const std::vector<std::string>& arguments, const ChildEnv& env, const std::string& log)
{
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child({.argv = arguments, .env = env, .errToOut = true, .outFile = log});
    const int status = child.Wait();
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.peakKilobytes = child.Usage().ru_maxrss;
    // Each negative result of Wait becomes -1, the value Outcome keeps for an abnormal end.
    outcome.status = status >= 0 ? status : -1;
    return outcome;
}

DelayProxy::DelayProxy(const std::string& program, const std::string& socket, int delayMicroseconds)
    : m_process({.argv = {program, socket, std::to_string(delayMicroseconds)},
                 .out = ChildStream::pipe,
                 .errToOut = true})
{
    std::string line;
    char c = 0;
    while (::read(m_process.OutputFd(), &c, 1) == 1 && c != '\n')
        line += c;
    // atoi gives 0 for text that is no number, so an error message, which shares the pipe through
    // errToOut, ends up in the exception.
    m_port = std::atoi(line.c_str());
    if (m_port <= 0)
        throw std::runtime_error("the delaying proxy did not start: " + line);
}

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}
