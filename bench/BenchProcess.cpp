#include "BenchProcess.h"

#include "common/TempDir.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

Outcome RunChild(const std::vector<std::string>& arguments, const ChildEnv& env, const std::string& log)
{
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child({.argv = arguments, .env = env, .errToOut = true, .outFile = log, .newSession = true});
    const int status = child.Wait();
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.peakKilobytes = child.Usage().ru_maxrss;
    outcome.status = status >= 0 ? status : -1;
    return outcome;
}

DelayProxy::DelayProxy(const std::string& program, const std::string& socket, int delayMicroseconds)
    : m_process(
          {.argv = {program, socket, std::to_string(delayMicroseconds)}, .out = ChildStream::pipe, .errToOut = true})
{
    std::string line;
    char c = 0;
    while (::read(m_process.OutputFd(), &c, 1) == 1 && c != '\n')
        line += c;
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

void Require(const Outcome& outcome, const std::string& what, const std::string& log)
{
    if (outcome.status == 0)
        return;
    const std::string output = ReadFileBytes(log);
    throw std::runtime_error(what + " failed with status " + std::to_string(outcome.status) + ":\n" +
                             output.substr(output.size() > 2000 ? output.size() - 2000 : 0));
}

double MinSeconds(const std::vector<Outcome>& runs)
{
    return std::min_element(runs.begin(), runs.end(),
                            [](const Outcome& a, const Outcome& b) { return a.seconds < b.seconds; })
        ->seconds;
}

double MedianSeconds(const std::vector<Outcome>& runs)
{
    std::vector<double> seconds;
    for (const Outcome& run : runs)
        seconds.push_back(run.seconds);
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

long MedianPeak(const std::vector<Outcome>& runs)
{
    std::vector<long> peaks;
    for (const Outcome& run : runs)
        peaks.push_back(run.peakKilobytes);
    std::sort(peaks.begin(), peaks.end());
    return peaks[peaks.size() / 2];
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, seconds < 1.0 ? "%.3f s" : "%.2f s", seconds);
    return text;
}

std::string MinMedian(const std::vector<Outcome>& runs)
{
    const std::string min = Seconds(MinSeconds(runs));
    return min.substr(0, min.size() - 2) + " / " + Seconds(MedianSeconds(runs));
}

std::string Ratio(double ratio)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.1f× %s)", ratio, ratio <= 1.0 ? 1.0 / ratio : ratio,
                  ratio <= 1.0 ? "faster" : "slower");
    return text;
}

std::string Goal(double goal)
{
    if (goal <= 0)
        return "—";
    char text[64];
    std::snprintf(text, sizeof text, "≤ %.2f", goal);
    return text;
}

std::string Met(double ratio, double goal) { return goal <= 0 ? "—" : ratio <= goal ? "yes" : "no"; }

void PrintSnapshotRuns(const SnapshotRuns& runs, const std::string& where, double snapshotGoal, double undoGoal)
{
    const double migration = MedianSeconds(runs.migrations);
    std::printf("\n| step (system-big.csb's 20,073 rows, %s) | time | migration of system-big.csb | ÷ migration | goal "
                "| met |\n|---|---|---|---|---|---|\n",
                where.c_str());
    const auto line = [&](const char* step, const std::string& time, double median, double goal) {
        const double ratio = median / migration;
        std::printf("| %s | %s | %s | %.2f | %s | %s |\n", step, time.c_str(), MinMedian(runs.migrations).c_str(),
                    ratio, Goal(goal).c_str(), Met(ratio, goal).c_str());
    };
    const double snapshot = MedianSeconds(runs.withSnapshot) - MedianSeconds(runs.withoutSnapshot);
    const std::string least = Seconds(MinSeconds(runs.withSnapshot) - MinSeconds(runs.withoutSnapshot));
    line("snapshot", least.substr(0, least.size() - 2) + " / " + Seconds(snapshot), snapshot, snapshotGoal);
    line("undo (its own snapshot of 809 rows included)", MinMedian(runs.undos), MedianSeconds(runs.undos), undoGoal);
    const auto peaks = [](const char* what, const std::vector<Outcome>& big, const std::vector<Outcome>& small) {
        const double bigPeak = static_cast<double>(MedianPeak(big));
        const double smallPeak = static_cast<double>(MedianPeak(small));
        std::printf("\nPeak resident memory of %s (medians): 89 rows %.1f MB, 20,073 rows %.1f MB: %.2f× (goal ≤ "
                    "1.2×)\n",
                    what, smallPeak / 1024.0, bigPeak / 1024.0, bigPeak / smallPeak);
    };
    peaks("kobalin-cli restore with its snapshot", runs.withSnapshot, runs.smallSnapshots);
    peaks("kobalin-cli undo", runs.undos, runs.smallUndos);
}
