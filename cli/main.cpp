// kobalin-cli: Kobalin's jobs from a terminal or a script.
#include "cli/CTerminalInterface.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "db/CStallWatchdog.h"
#include "db/OdbcDriver.h"
#include "jobs/StalledRun.h"
#include "support/CoreDumps.h"
#include "support/ModuleDir.h"
#include "support/NamedFile.h"

#include <filesystem>
#include <iostream>

// Breaks the build when the two sets of constants drift apart, so that one outcome keeps one exit
// code.
static_assert(kStalledDatabaseError == kExitTableFailed && kStalledNoServer == kExitNoServer &&
                  kStalledCommitUnknown == kExitCommitUnknown && kStalledInterrupted == kExitInterrupted,
              "a run given up on ends with the codes of the table");

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (!line.complaint.empty())
        PrintErr(line.complaint);
    if (!line.job)
        return line.exitCode;
    KeepSecretsOutOfCoreDumps();
    for (const std::string& problem : NamedFileProblems())
        PrintErr(problem + "\n");
    std::error_code unresolved;  // a name too long to resolve is used as given: the command says so
    const std::filesystem::path dir =
        line.dir.empty() ? std::filesystem::path() : std::filesystem::absolute(line.dir, unresolved);
    const CInstallation installation = line.dir.empty() ? CInstallation::Default()
                                       : unresolved     ? CInstallation(line.dir)
                                                        : CInstallation(dir.lexically_normal().string());
    PrepareOdbcDrivers(GetExecutableDir());
    const CStallWatchdog watchdog([](const StalledCall& call) { EndStalledRun(call, kExitInterrupted); });
    const CTerminalInterface screen(line.screen);
    return line.job(installation);
}
