#pragma once
#include "gui/CQtUserInterface.h"
#include "settings/CInstallation.h"

#include <QPointer>
#include <QTranslator>
#include <QWidget>

// The application: puts the Qt screen in place for the core, with Qt's own texts (a field's
// context menu, say) in Chinese like the rest, shows the main dialog modally and ends when it
// closes.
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
    QTranslator m_qtTexts;  // installed for the application's lifetime
    CQtUserInterface m_ui;
    CUserInterfaceScope m_uiScope{m_ui};
};

// Gives the dialog font "宋体" a face that has Chinese glyphs here.
void InstallDialogFonts();

// Loads Qt's own texts in Simplified Chinese (package qt6-translations-l10n) into `translator`
// and installs it; false, with a line in the trace, when they are not there.
bool InstallQtChinese(QTranslator& translator);
