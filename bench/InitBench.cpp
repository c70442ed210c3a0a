// What the initialisation costs, next to what an operator would do by hand instead.
//   Migration: CMigrate copying system-big.csb (20,073 rows, 20,000 of them in caipu) into an
//   SQLite database, against mdb-export piping the same caipu rows into the sqlite3 shell.
//   Restore: the built-in data into SQLite; extraction alone of all eleven sections.
#include "migrate/CMigrate.h"
#include "seed/CSeedRestore.h"
#include "seed/CSeedTable.h"
#include "seed/RestorePlan.h"
#include "settings/Settings.h"
#include "common/ChildProcess.h"
#include "common/DemoInstallation.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "support/UserInterface.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Boxes would stop the clock for a person to read them.
class QuietInterface final : public CUserInterface {
public:
    void MessageBox(const std::string&) override {}
    std::unique_ptr<CProgressSink> CreateProgress(const std::string& title) override
    {
        return m_fallback.CreateProgress(title);
    }
    CUserInterface& m_fallback = AppUserInterface();
};

// An installation directory with system.cfg for a fresh demo database and system-big.csb.
struct Installation {
    Installation() { PlaceCsb(dir, "system-big.csb"); }
    TempDir dir;
    ConnectionSettings settings = MakeDemoInstallation(dir);
};

void UseSqliteDriver()
{
    ::setenv("ODBCSYSINI", KOBALIN_ODBC_CONFIG_DIR, 1);
    ::setenv("ODBCINSTINI", "odbcinst-sqlite.ini", 1);
    ::setenv("KOBALIN_TEST_DB", "sqlite", 1);
    ::setenv("KOBALIN_TRACE", "/dev/null", 1);
}

// Runs one job of the program per iteration, each on a fresh installation.
template <typename Job>
void RunJob(benchmark::State& state, Job job, const char* failure)
{
    UseSqliteDriver();
    QuietInterface quiet;
    const CUserInterfaceScope scope(quiet);
    for (auto _ : state) {
        state.PauseTiming();
        Installation installation;
        const CInstallation at(installation.dir.path());
        state.ResumeTiming();
        if (job(at) != 1)
            state.SkipWithError(failure);
    }
}

void MigrateBigCsb(benchmark::State& state)
{
    RunJob(
        state, [](const CInstallation& at) { return CMigrate(at).Move(); }, "migration failed");
    state.counters["rows/s"] =
        benchmark::Counter(20073.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// By hand: mdb-export's INSERT statements for caipu fed to the sqlite3 shell in one transaction.
void MdbExportIntoSqlite(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Installation installation;
        const ChildSetup pipeline{.argv = {"sh", "-c",
                                           std::string("(echo 'BEGIN;'; mdb-export -I sqlite \"$0\" caipu; ") +
                                               "echo 'COMMIT;') | sqlite3 \"$1\"",
                                           installation.dir.file("system.csb"), installation.settings.database},
                                  .err = ChildStream::inherit};
        state.ResumeTiming();
        if (ChildProcess(pipeline).Wait() != 0)
            state.SkipWithError("mdb-export | sqlite3 failed");
    }
    state.counters["rows/s"] =
        benchmark::Counter(20000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void RestoreBuiltInData(benchmark::State& state)
{
    RunJob(
        state, [](const CInstallation& at) { return CSeedRestore(at).Run(); }, "restore failed");
}

void ExtractAllSections(benchmark::State& state)
{
    CSeedTable seed;
    for (auto _ : state) {
        for (const std::string& table : RestoredTables()) {
            seed.ClearSelection();
            seed.AddSelection(table);
            benchmark::DoNotOptimize(seed.ExtractSection());
        }
    }
}

}  // namespace

BENCHMARK(MigrateBigCsb)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(MdbExportIntoSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RestoreBuiltInData)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ExtractAllSections)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
