#include "app/CKobalinApp.h"
#include "db/OdbcDriver.h"
#include "support/CoreDumps.h"
#include "support/ModuleDir.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    KeepSecretsOutOfCoreDumps();
    QApplication application(argc, argv);
    PrepareOdbcDrivers(GetExecutableDir());
    CKobalinApp app(CInstallation::Default());
    app.InitInstance();
    return 0;
}
