// Paints the program's message box with a caption and a text into a PNG file, as the program
// would show it on this display under this process's locale:
//   x11_box_painter CAPTION TEXT FILE
#include "app/CKobalinApp.h"
#include "gui/CQtMessageBox.h"

#include <QApplication>
#include <QImage>

int main(int argc, char* argv[])
{
    if (argc != 4)
        return 2;
    QApplication application(argc, argv);
    InstallDialogFonts();
    CQtMessageBox box(nullptr, QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
    return box.grab().toImage().save(QString::fromUtf8(argv[3]), "PNG") ? 0 : 1;
}
