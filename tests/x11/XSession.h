#pragma once
#include "common/ChildProcess.h"

#include <memory>
#include <optional>
#include <string>

// A private X server (Xvfb, 1024x768) with the openbox window manager on it, for running the
// desktop program as a person would see it: frames, focus, stay-on-top and title bars.
// The display number is the first free one of the range KOBALIN_X_DISPLAYS ("first-last").
class XSession {
public:
    // Starts both; on failure Error() says why and nothing is left running.
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Started() const { return m_error.empty(); }
    // No X server could start here at all (rather than the window manager failing on it).
    bool NoServer() const { return m_noServer; }
    const std::string& Error() const { return m_error; }
    // ":91"
    const std::string& Display() const { return m_display; }

private:
    bool StartServer(int number);
    bool StartWindowManager();

    std::unique_ptr<ChildProcess> m_server;
    std::unique_ptr<ChildProcess> m_windowManager;
    std::string m_display;
    std::string m_error;
    bool m_noServer = false;
};
