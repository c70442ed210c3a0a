#include "app/CCommandService.h"

#include "gui/CQtDialog.h"
#include "support/Diagnostics.h"

#include <QDBusConnection>
#include <QEvent>
#include <QMetaObject>
#include <QPushButton>

CCommandService::CCommandService(CQtDialog& dialog, int command) : m_dialog(dialog), m_command(command)
{
    if (QPushButton* button = m_dialog.GetButton(m_command)) {
        m_state->available = button->isEnabled();
        button->installEventFilter(this);
    }
    m_endpoint = std::make_unique<CCommandEndpoint>([this] { return TryCommand(); });
    m_thread.setObjectName("kobalin-bus");
    m_endpoint->moveToThread(&m_thread);
    m_thread.start();
    m_registered = Register();
}

CCommandService::~CCommandService()
{
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kObjectPath);
        bus.unregisterService(kServiceName);
    }
    m_thread.quit();
    m_thread.wait();
}

bool CCommandService::Register()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ConsoleTrace("no session bus: command %d is not reachable from outside\n", m_command);
        return false;
    }
    if (!bus.registerService(kServiceName)) {
        ConsoleTrace("the session bus name %s is taken (another instance?): command %d is not reachable from "
                     "outside this one\n",
                     kServiceName, m_command);
        return false;
    }
    // Calls reach the object on its own thread.
    if (!bus.registerVirtualObject(kObjectPath, m_endpoint.get())) {
        bus.unregisterService(kServiceName);
        ConsoleTrace("cannot export %s on the session bus: command %d is not reachable from outside\n", kObjectPath,
                     m_command);
        return false;
    }
    ConsoleTrace("command %d is reachable on the session bus: %s %s %s.%s\n", m_command, kServiceName, kObjectPath,
                 kInterface, kMethod);
    return true;
}

bool CCommandService::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        m_state->available = static_cast<QWidget*>(watched)->isEnabled();
    return QObject::eventFilter(watched, event);
}

// As the button would: nothing while it is disabled (a run is going on) or while a command
// sent before has not finished. The command runs later in the dialog's own event loop, so
// the caller has its answer at once.
bool CCommandService::TryCommand()
{
    if (!m_state->available || m_state->pending.exchange(true))
        return false;
    QMetaObject::invokeMethod(
        &m_dialog,
        [state = m_state, dialog = &m_dialog, command = m_command] {
            dialog->SendCommand(command);  // returns when the run has ended
            state->pending = false;
        },
        Qt::QueuedConnection);
    return true;
}
