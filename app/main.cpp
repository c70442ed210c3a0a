#include "app/CKobalinApp.h"
#include "db/CStallWatchdog.h"
#include "db/OdbcDriver.h"
#include "jobs/StalledRun.h"
#include "support/CoreDumps.h"
#include "support/ModuleDir.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    KeepSecretsOutOfCoreDumps();
    QApplication application(argc, argv);
    PrepareOdbcDrivers(GetExecutableDir());
    const CStallWatchdog watchdog(EndStalledRun);
    CKobalinApp app(CInstallation::Default());
    app.InitInstance();
    return 0;
}
