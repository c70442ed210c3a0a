#pragma once
#include <QDBusVirtualObject>
#include <QString>

#include <functional>

// The object on the session bus that takes command 1001 from another program. It lives on
// the command service's own thread, so it answers whatever the window thread is doing:
// `tryCommand` (thread-safe) says at once whether the command was sent.
class CCommandEndpoint final : public QDBusVirtualObject {
public:
    static constexpr const char* kInterface = "org.kobalin.Kobalin.MainDialog";
    static constexpr const char* kMethod = "InitialiseData";

    explicit CCommandEndpoint(std::function<bool()> tryCommand) : m_tryCommand(std::move(tryCommand)) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    static bool FromThisUser(const QDBusMessage& message, const QDBusConnection& connection);

    const std::function<bool()> m_tryCommand;
};
