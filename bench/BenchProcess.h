#pragma once
#include "common/ChildProcess.h"

#include <string>
#include <vector>

struct Outcome {
    double seconds = 0;      // wall time from start to end
    long peakKilobytes = 0;  // the child's peak resident memory
    int status = -1;         // exit status; -1 when it did not exit normally
};

// Runs a program (looked up in PATH) to its end with standard input from /dev/null, no
// terminal (a program that asks for a password reads it from its standard input), and its
// output appended to `log`.
Outcome RunChild(const std::vector<std::string>& arguments, const ChildEnv& env, const std::string& log);

// Stops the run when a job failed, with the end of what it wrote.
void Require(const Outcome& outcome, const std::string& what, const std::string& log);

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

// The figures of a job's runs for the tables of docs/bench.md: times as "min / median".
double MinSeconds(const std::vector<Outcome>& runs);
double MedianSeconds(const std::vector<Outcome>& runs);
long MedianPeak(const std::vector<Outcome>& runs);
std::string Seconds(double seconds);
std::string MinMedian(const std::vector<Outcome>& runs);
// "0.61 (1.6× faster)"
std::string Ratio(double ratio);
// "≤ 0.80" and whether `ratio` meets it; "—" for both without a goal (0).
std::string Goal(double goal);
std::string Met(double ratio, double goal);

// The runs of a snapshot of the eleven tables holding system-big.csb's rows and of its undo,
// beside that migration (migrate --no-snapshot): the snapshot's time is what it adds to a
// restore (with it and without it, from the same tables); the undo puts those rows back
// (after its own snapshot of the restored tables). The small ones do the same with
// system.csb's rows, for the peak memory.
struct SnapshotRuns {
    std::vector<Outcome> migrations, withSnapshot, withoutSnapshot, undos, smallSnapshots, smallUndos;
};

// Their table (figures as min / median, ratios of medians to the migration's) and the peak
// memory of both for 89 and for 20,073 rows.
void PrintSnapshotRuns(const SnapshotRuns& runs, const std::string& where, double snapshotGoal, double undoGoal);
