#include "app/CKobalinDlg.h"

#include "app/CAboutDlg.h"
#include "db/CRunningStatement.h"
#include "db/StatementCancel.h"
#include "snapshot/CSnapshotFolder.h"
#include "jobs/InitData.h"
#include "jobs/Undo.h"
#include "gui/CQtMessageBox.h"
#include "gui/CQtText.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "app/CDbConfigDlg.h"
#include "gui/CQtJobThread.h"
#include "gui/CQtResources.h"
#include "support/UserInterface.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QPushButton>

namespace {
constexpr int kTemplate = 102;
constexpr int kAboutString = 101;
constexpr int kUndoString = 102;
}  // namespace

CKobalinDlg::CKobalinDlg(CInstallation installation, QWidget* parent)
    : CQtDialog(kTemplate, parent), m_installation(std::move(installation)), m_hIcon(LoadResIcon(IDR_MAINFRAME)),
      m_systemMenu(this), m_initDataKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), this),
      m_windowMenuKey(QKeySequence(Qt::SHIFT | Qt::Key_F10), this)
{
    connect(&m_initDataKey, &QShortcut::activated, this, [this] { SendCommand(IDC_INIT_DATA); });
    connect(&m_windowMenuKey, &QShortcut::activated, this, [this] { OpenWindowMenuFromKeyboard(); });
}

void CKobalinDlg::DoDataExchange() { m_btnInitData = GetButton(IDC_INIT_DATA); }

bool CKobalinDlg::OnInitDialog()
{
    CQtDialog::OnInitDialog();

    if (const QString undo = LoadResString(kUndoString); !undo.isEmpty()) {
        m_undoAction = m_systemMenu.addAction(undo, this, [this] { OnSysCommand(IDM_UNDO); });
        // Whether there is something to undo is looked up each time the menu opens. A folder
        // that cannot be trusted leaves it enabled: choosing it says why, as other refusals do.
        connect(&m_systemMenu, &QMenu::aboutToShow, this, [this] {
            SettingsWriteFailure distrust;
            const bool refused = !CSnapshotFolder().Check(distrust);
            m_undoAction->setEnabled(!m_commandRunning && (refused || NewestSnapshot(m_installation).has_value()));
        });
    }
    const QString about = LoadResString(kAboutString);
    if (!about.isEmpty()) {
        m_systemMenu.addSeparator();
        m_systemMenu.addAction(about, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    }
    setWindowIcon(m_hIcon);
    if (m_btnInitData != nullptr)
        m_btnInitData->hide();  // hidden, yet enabled: the command still runs
    return true;
}

void CKobalinDlg::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_systemMenu.actions().isEmpty())
        return;
    m_systemMenu.exec(event->globalPos());
}

void CKobalinDlg::OpenWindowMenuFromKeyboard()
{
    QWidget* at = focusWidget() != nullptr ? focusWidget() : this;
    const QPoint corner(0, 0);
    // A control does not handle it, so it goes up to the dialog like the Menu key's event.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, corner, at->mapToGlobal(corner));
    QCoreApplication::sendEvent(at, &event);
}

void CKobalinDlg::OnSysCommand(int id)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
    } else if ((id & 0xFFF0) == IDM_UNDO) {
        OnUndo();
    }
}

bool CKobalinDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_CONFIGURE_DATABASE:
        OnConfigureDatabase();
        return true;
    case IDC_INIT_DATA:
        OnInitData();
        return true;
    default:
        return CQtDialog::OnCommand(id);
    }
}

void CKobalinDlg::OnCancel()
{
    if (!m_commandRunning) {
        CQtDialog::OnCancel();
        return;
    }
    if (m_askingToStop || m_job == nullptr || m_job->Interrupted())
        return;
    m_askingToStop = true;
    const bool stop =
        AskYesNo(this, AppTitle(), FromGbk(FormatText(MsgText(Msg::stopRunAsk).c_str(), m_jobTitle.c_str())));
    m_askingToStop = false;
    // The command may have ended while the question was open.
    if (stop && m_job != nullptr)
        m_job->Interrupt();
}

void CKobalinDlg::OnConfigureDatabase()
{
    CDbConfigDlg dialog(m_installation, this);
    dialog.DoModal();
}

void CKobalinDlg::RunCommand(const std::string& title, const std::function<bool(const CQtJobThread&)>& command)
{
    // Disabled while it runs: the progress window lets this dialog's commands through.
    m_btnInitData->setEnabled(false);
    m_commandRunning = true;
    // On a thread of its own, so that this one keeps the windows painted while a statement
    // waits; the interrupt cancels that statement, and the job then rolls back and ends.
    bool failedInTheDatabase = false;
    CQtJobThread job({CancelStatements, LongestRunningCall, title, this});
    if (QPushButton* exit = GetButton(IDCANCEL))
        job.KeepReachable(exit);
    m_job = &job;
    m_jobTitle = title;
    job.Run([&] { failedInTheDatabase = command(job); });
    m_job = nullptr;
    m_commandRunning = false;
    if (job.Interrupted()) {
        // Every event loop ends, whichever dialog the command was started from: the program ends with 0.
        QCoreApplication::exit(0);
        return;
    }
    // A database failure neither job caught has been shown; the command then stays disabled.
    if (!failedInTheDatabase)
        m_btnInitData->setEnabled(true);
}

void CKobalinDlg::OnInitData()
{
    if (m_btnInitData == nullptr || m_commandRunning)
        return;
    RunCommand(MsgText(Msg::jobInit), [this](const CQtJobThread& job) {
        // After an interrupt nothing more runs: no restore after the migration.
        const auto goOn = [&job](const InitDataOutcome&) { return !job.Interrupted(); };
        RunSnapshotChoice snapshot;
        snapshot.interrupted = [&job] { return job.Interrupted(); };
        return RunInitData(m_installation, goOn, snapshot).Stopped();
    });
}

void CKobalinDlg::OnUndo()
{
    if (m_btnInitData == nullptr || m_commandRunning)
        return;
    if (SettingsWriteFailure distrust; !CSnapshotFolder().Check(distrust)) {
        AfxMessageBox(FormatText(MsgText(Msg::undoFolderRefused).c_str(), ChineseReason(distrust).c_str()));
        return;
    }
    const std::optional<SnapshotEntry> newest = NewestSnapshot(m_installation);
    if (!newest)
        return;
    const std::string question =
        FormatText(MsgText(Msg::undoAsk).c_str(), LocalSnapshotTime(newest->info.takenUtc).c_str(),
                   SnapshotJobText(newest->info.job).c_str());
    if (!AskYesNo(this, AppTitle(), FromGbk(question)))
        return;
    RunCommand(MsgText(Msg::undoTitle), [&](const CQtJobThread&) {
        PutBackSnapshot(m_installation, newest->id);
        return false;
    });
}
