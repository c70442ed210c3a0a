#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

// Runs kobalin-cli as a separate process and collects what it did.
struct CliResult {
    int exitCode = -1;  // -1 when it died of a signal
    std::string out;
    std::string err;
};

struct CliRun {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to (or replacing in) this process's environment
    std::string input;                       // standard input
    // Called with the standard error seen so far, on output and at least every 100 ms,
    // until it returns true; then gets the pid.
    std::function<bool(const std::string& err)> waitFor;
    std::function<void(int pid)> then;
    int uid = -1;  // when set (as root), the tool runs as that user and its group
};

CliResult RunCli(const CliRun& run);

// Runs it on a pseudo-terminal and answers each prompt that appears with the next line.
CliResult RunCliOnTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& answers, unsigned short columns = 0);
