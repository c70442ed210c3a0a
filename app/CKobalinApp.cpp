#include "app/CKobalinApp.h"

#include "app/CCommandService.h"
#include "app/CKobalinDlg.h"
#include "gui/CQtResources.h"
#include "support/Diagnostics.h"

#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>

namespace {
// The dialogs' font, and the faces that stand in for it.
constexpr char kSongTi[] = "宋体";
constexpr const char* kSubstitutes[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"};
}  // namespace

void InstallDialogFonts()
{
    QStringList substitutes;
    for (const char* face : kSubstitutes)
        substitutes << face;
    QFont::insertSubstitutions(QString::fromUtf8(kSongTi), substitutes);
}

bool InstallQtChinese(QTranslator& translator)
{
    // Whatever the user's locale: every other text of the program is Chinese too.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_", folder)) {
        ConsoleTrace("Qt's Chinese texts (qtbase_zh_CN.qm) are not in %s: its own texts stay English\n",
                     folder.toLocal8Bit().constData());
        return false;
    }
    return QCoreApplication::installTranslator(&translator);
}

CKobalinApp::CKobalinApp(CInstallation installation) : m_installation(std::move(installation))
{
    InstallDialogFonts();
    InstallQtChinese(m_qtTexts);
    QCoreApplication::setApplicationVersion(VersionValue("ProductVersion"));
}

bool CKobalinApp::InitInstance()
{
    CKobalinDlg dialog(m_installation);
    m_ui.SetMainWnd(&dialog);
    // Command 1001 may come from another program while the dialog is open.
    const CCommandService service(dialog, CKobalinDlg::IDC_INIT_DATA);
    dialog.DoModal();
    m_ui.SetMainWnd(nullptr);
    return false;
}
