#include "app/CKobalinApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    CKobalinApp app;
    app.InitInstance();
    return 0;
}
