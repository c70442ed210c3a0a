#pragma once
#include "app/CCommandEndpoint.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class CQtDialog;

// Lets another program of the user's session send the main dialog command 1001, as the
// hidden button would. While it lives it owns a name on the session bus and answers there
// from a thread of its own (CCommandEndpoint); without a bus, or when another instance owns
// the name, it says so in the trace and the dialog works as it does without it.
class CCommandService final : public QObject {
public:
    static constexpr const char* kServiceName = "org.kobalin.Kobalin";
    static constexpr const char* kObjectPath = "/org/kobalin/Kobalin/MainDialog";
    static constexpr const char* kInterface = CCommandEndpoint::kInterface;
    static constexpr const char* kMethod = CCommandEndpoint::kMethod;

    CCommandService(CQtDialog& dialog, int command);
    ~CCommandService() override;
    CCommandService(const CCommandService&) = delete;
    CCommandService& operator=(const CCommandService&) = delete;

    // Whether the name and the object are on the bus.
    bool IsReachable() const { return m_registered; }

protected:
    // Keeps the state the bus thread reads in step with the command's button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the bus thread and the window thread share.
    struct State {
        std::atomic<bool> available{false};  // the button is enabled: no run is in progress
        std::atomic<bool> pending{false};    // a command sent and not yet finished
    };

    bool Register();
    // On the bus thread: sends the command to the dialog unless it cannot run now.
    bool TryCommand();

    CQtDialog& m_dialog;
    const int m_command;
    const std::shared_ptr<State> m_state = std::make_shared<State>();
    QThread m_thread;
    std::unique_ptr<CCommandEndpoint> m_endpoint;
    bool m_registered = false;
};
