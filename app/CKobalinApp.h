#pragma once
#include "gui/CQtUserInterface.h"
#include "settings/CInstallation.h"

#include <QPointer>
#include <QWidget>

// The application: puts the Qt screen in place for the core, shows the main dialog
// modally and ends when it closes.
class CKobalinApp {
public:
    // Needs the QApplication to exist.
    explicit CKobalinApp(CInstallation installation);

    // Shows the main dialog until it closes; false, so the program ends.
    bool InitInstance();

    CQtUserInterface& UserInterface() { return m_ui; }
    QWidget* GetMainWnd() const { return m_ui.GetMainWnd(); }

private:
    const CInstallation m_installation;
    CQtUserInterface m_ui;
    CUserInterfaceScope m_uiScope{m_ui};
};

// Gives the dialog font "宋体" a face that has Chinese glyphs here.
void InstallDialogFonts();
