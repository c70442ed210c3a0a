#pragma once
#include "gui/CQtDialog.h"
#include "settings/CInstallation.h"

#include <QMenu>
#include <QPixmap>
#include <QShortcut>

#include <functional>
#include <string>

class CQtJobThread;
class QPushButton;

// The main dialog "系统初始化": the system's commands as large buttons. Button 1000
// configures the database; command 1001 initialises the data (its button is hidden, the
// command comes by Ctrl+Shift+I or SendCommand). The window menu, on the right mouse
// button, the Menu key or Shift+F10, holds the undo of the last initialisation and the
// About entry.
class CKobalinDlg final : public CQtDialog {
public:
    enum {
        IDC_CONFIGURE_DATABASE = 1000,
        IDC_INIT_DATA = 1001,
        IDM_ABOUTBOX = 0x0010,
        IDM_UNDO = 0x0020,
        IDR_MAINFRAME = 128
    };

    explicit CKobalinDlg(CInstallation installation, QWidget* parent = nullptr);

    // The window menu, where the undo and the About entry live.
    QMenu& SystemMenu() { return m_systemMenu; }
    // The undo's entry: enabled when no command runs and the database has a snapshot.
    QAction* UndoAction() const { return m_undoAction; }

    void OnSysCommand(int id);

protected:
    void DoDataExchange() override;
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    // While a command runs, asks whether to stop it; stopped, the program ends.
    void OnCancel() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnConfigureDatabase();
    void OnInitData();
    // Asks whether to put the newest snapshot of the database back, then does it.
    void OnUndo();
    // A command that changes the data runs, under `title` (GBK) when it waits without a
    // progress window of its own: the hidden button and the undo stay disabled. `command`
    // answers whether a database failure neither job caught ended it.
    void RunCommand(const std::string& title, const std::function<bool(const CQtJobThread&)>& command);
    // Opens the window menu as the Menu key does, at the focused control.
    void OpenWindowMenuFromKeyboard();

    const CInstallation m_installation;
    QPushButton* m_btnInitData = nullptr;  // control 1001, owned by the dialog
    QAction* m_undoAction = nullptr;       // owned by the window menu
    QPixmap m_hIcon;
    QMenu m_systemMenu;
    QShortcut m_initDataKey;    // the hidden command's way in from the keyboard
    QShortcut m_windowMenuKey;  // Shift+F10
    bool m_commandRunning = false;
    CQtJobThread* m_job = nullptr;  // the command's, while it runs
    std::string m_jobTitle;
    bool m_askingToStop = false;
};
