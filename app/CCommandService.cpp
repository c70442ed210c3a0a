#include "app/CCommandService.h"

#include "gui/CQtDialog.h"
#include "support/Diagnostics.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>
#include <QPushButton>

#include <unistd.h>

CCommandService::CCommandService(CQtDialog& dialog, int command) : m_dialog(dialog), m_command(command)
{
    m_registered = Register();
}

CCommandService::~CCommandService()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kObjectPath);
    bus.unregisterService(kServiceName);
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
    if (!bus.registerVirtualObject(kObjectPath, this)) {
        bus.unregisterService(kServiceName);
        ConsoleTrace("cannot export %s on the session bus: command %d is not reachable from outside\n", kObjectPath,
                     m_command);
        return false;
    }
    ConsoleTrace("command %d is reachable on the session bus: %s %s %s.%s\n", m_command, kServiceName, kObjectPath,
                 kInterface, kMethod);
    return true;
}

// The session bus belongs to one user already; the sender is checked all the same, since
// a bus set up to accept others must not let them start a run here.
bool CCommandService::FromThisUser(const QDBusMessage& message, const QDBusConnection& connection) const
{
    const QDBusConnectionInterface* bus = connection.interface();
    if (bus == nullptr)
        return false;
    const QDBusReply<uint> uid = bus->serviceUid(message.service());
    return uid.isValid() && uid.value() == ::getuid();
}

bool CCommandService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kInterface ||
        message.member() != kMethod)
        return false;
    if (!message.arguments().isEmpty()) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, "InitialiseData takes no arguments"));
        return true;
    }
    if (!FromThisUser(message, connection)) {
        connection.send(message.createErrorReply(QDBusError::AccessDenied, "only the session's own user may ask"));
        return true;
    }
    // As the button would: nothing while it is disabled (a run is going on) or while a
    // command sent before has not run yet. The command runs later in the dialog's own event
    // loop, so the caller has its answer at once.
    const QPushButton* button = m_dialog.GetButton(m_command);
    const bool accepted = !m_pending && button != nullptr && button->isEnabled();
    if (accepted) {
        m_pending = true;
        QMetaObject::invokeMethod(
            &m_dialog,
            [this] {
                m_pending = false;
                m_dialog.SendCommand(m_command);
            },
            Qt::QueuedConnection);
    }
    connection.send(message.createReply(accepted));
    return true;
}

QString CCommandService::introspect(const QString&) const
{
    return QStringLiteral("  <interface name=\"%1\">\n"
                          "    <method name=\"%2\">\n"
                          "      <arg name=\"accepted\" type=\"b\" direction=\"out\"/>\n"
                          "    </method>\n"
                          "  </interface>\n")
        .arg(kInterface, kMethod);
}
