#include "app/CKobalinApp.h"

#include "app/CCommandService.h"
#include "app/CKobalinDlg.h"
#include "gui/CQtResources.h"

#include <QCoreApplication>
#include <QFont>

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

CKobalinApp::CKobalinApp(CInstallation installation) : m_installation(std::move(installation))
{
    InstallDialogFonts();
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
