#include "app/CKobalinApp.h"
#include "app/DesktopOptions.h"
#include "db/OdbcDriver.h"
#include "support/ModuleDir.h"

#include <QApplication>

#include <iostream>

int main(int argc, char* argv[])
{
    if (const auto answered = AnswerDesktopOptions(argc, argv, std::cout))
        return *answered;
    QApplication application(argc, argv);
    PrepareOdbcDrivers(GetExecutableDir());
    CKobalinApp app(CInstallation::Default());
    app.InitInstance();
    return 0;
}
