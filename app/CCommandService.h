#pragma once
#include <QDBusVirtualObject>
#include <QString>

class CQtDialog;

// Lets another program of the user's session send the main dialog command 1001, as the
// hidden button would. While it lives it owns a name on the session bus and answers there;
// without a bus, or when another instance owns the name, it says so in the trace and the
// dialog works as it does without it.
class CCommandService final : public QDBusVirtualObject {
public:
    static constexpr const char* kServiceName = "org.kobalin.Kobalin";
    static constexpr const char* kObjectPath = "/org/kobalin/Kobalin/MainDialog";
    static constexpr const char* kInterface = "org.kobalin.Kobalin.MainDialog";
    static constexpr const char* kMethod = "InitialiseData";

    CCommandService(CQtDialog& dialog, int command);
    ~CCommandService() override;
    CCommandService(const CCommandService&) = delete;
    CCommandService& operator=(const CCommandService&) = delete;

    // Whether the name and the object are on the bus.
    bool IsReachable() const { return m_registered; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    bool Register();
    bool FromThisUser(const QDBusMessage& message, const QDBusConnection& connection) const;

    CQtDialog& m_dialog;
    const int m_command;
    bool m_registered = false;
    bool m_pending = false;  // a command sent and not yet run
};
