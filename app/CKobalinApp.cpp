#include "app/CKobalinApp.h"

#include "app/CKobalinDlg.h"
#include "gui/CQtResources.h"

#include <QCoreApplication>
#include <QFont>

namespace {
// "宋体", the dialogs' font, and the faces that stand in for it.
constexpr char kSongTi[] = "\xe5\xae\x8b\xe4\xbd\x93";
constexpr const char* kSubstitutes[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"};
}  // namespace

void InstallDialogFonts()
{
    QStringList substitutes;
    for (const char* face : kSubstitutes)
        substitutes << face;
    QFont::insertSubstitutions(QString::fromUtf8(kSongTi), substitutes);
}

CKobalinApp::CKobalinApp()
{
    InstallDialogFonts();
    QCoreApplication::setApplicationVersion(VersionValue("ProductVersion"));
}

bool CKobalinApp::InitInstance()
{
    CKobalinDlg dialog;
    m_ui.SetMainWnd(&dialog);
    dialog.DoModal();
    m_ui.SetMainWnd(nullptr);
    return false;
}
