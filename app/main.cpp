#include "app/CKobalinApp.h"
#include "app/DesktopOptions.h"
#include "db/CStallWatchdog.h"
#include "db/OdbcDriver.h"
#include "jobs/StalledRun.h"
#include "support/CoreDumps.h"
#include "support/Diagnostics.h"
#include "support/ModuleDir.h"
#include "support/NamedFile.h"

#include <QApplication>

#include <iostream>

namespace {

// The interrupt ends the program with 0 (CProgressPopup), also when the wait it cancelled
// had to be given up on.
constexpr int kInterruptedExitCode = 0;

}  // namespace

int main(int argc, char* argv[])
{
    if (const auto answered = AnswerDesktopOptions(argc, argv, std::cout))
        return *answered;
    KeepSecretsOutOfCoreDumps();
    for (const std::string& problem : NamedFileProblems())
        std::cerr << problem << '\n';
    QApplication application(argc, argv);
    PrepareOdbcDrivers(GetExecutableDir());
    const CStallWatchdog watchdog([](const StalledCall& call) { EndStalledRun(call, kInterruptedExitCode); });
    const CInstallation installation = CInstallation::Default();
    for (const std::string& line : installation.PassedOverTimeLimits())
        ConsoleTrace("%s\n", line.c_str());
    CKobalinApp app(installation);
    app.InitInstance();
    return 0;
}
