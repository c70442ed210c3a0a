#include "app/CCommandEndpoint.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <unistd.h>

// The session bus belongs to one user already; the sender is checked all the same, since
// a bus set up to accept others must not let them start a run here.
bool CCommandEndpoint::FromThisUser(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QDBusConnectionInterface* bus = connection.interface();
    if (bus == nullptr)
        return false;
    const QDBusReply<uint> uid = bus->serviceUid(message.service());
    return uid.isValid() && uid.value() == ::getuid();
}

bool CCommandEndpoint::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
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
    connection.send(message.createReply(m_tryCommand()));
    return true;
}

QString CCommandEndpoint::introspect(const QString&) const
{
    return QStringLiteral("  <interface name=\"%1\">\n"
                          "    <method name=\"%2\">\n"
                          "      <arg name=\"accepted\" type=\"b\" direction=\"out\"/>\n"
                          "    </method>\n"
                          "  </interface>\n")
        .arg(kInterface, kMethod);
}
