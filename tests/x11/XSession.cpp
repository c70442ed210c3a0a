/*
 * Brings up an X display for the tests: it looks for Xvfb, tries the display numbers of a range
 * until a server accepts connections, then starts openbox on it and waits until that has announced
 * itself. A failure leaves its reason in m_error and no server in m_server; m_noServer is set only
 * when no X server could be had, not when the window manager failed. The two processes are stopped
 * in the reverse order of their start.
 */
#include "x11/XSession.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);

std::pair<int, int> DisplayRange()
{
    const char* range = std::getenv("KOBALIN_X_DISPLAYS");
    const std::string text = range != nullptr ? range : "90-119";
    // "90-119" gives 90 and 119; a lone "95" has no dash, so it is both first and last.
    const auto dash = text.find('-');
    const int first = std::atoi(text.substr(0, dash).c_str());
    const int last = dash == std::string::npos ? first : std::atoi(text.substr(dash + 1).c_str());
    return {first, last};
}

// Reads what Xvfb writes to its -displayfd once it accepts connections; empty when it ended.
std::string ReadReadyLine(int fd)
{
    std::string line;
    // The end is fixed once, so all reads together share the 20 seconds instead of getting 20
    // each.
    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    // The line may arrive in pieces; it counts as ready only with its newline.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[32];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return {};
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line;
}

}  // namespace

XSession::XSession()
{
    if (RunCommand({"sh", "-c", "command -v Xvfb"}).status != 0) {
        m_noServer = true;
        m_error = "no X server can start: Xvfb is not installed (scripts/install-deps installs it)";
        return;
    }
    const auto [first, last] = DisplayRange();
    // A lock file marks a number as taken, so it is passed over without starting a server; the
    // loop stops at the first server that comes up.
    for (int number = first; number <= last && !m_server; ++number) {
        if (!std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            StartServer(number);
    }
    if (!m_server) {
        m_noServer = true;
        m_error = "no X server could be started (Xvfb on a free display of " + std::to_string(first) + "-" +
                  std::to_string(last) + ")";
        return;
    }
    if (!StartWindowManager()) {
        m_error = "the window manager openbox did not start on " + m_display;
        m_server.reset();
    }
}

XSession::~XSession()
{
    // The window manager is a client of the X server, so it goes while its display still exists.
    m_windowManager.reset();
    m_server.reset();
}

bool XSession::StartServer(int number)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const std::string display = ":" + std::to_string(number);
    auto server =
        std::make_unique<ChildProcess>(ChildSetup{.argv = {"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten",
                                                           "tcp", "-displayfd", std::to_string(ready[1])},
                                                  .keepFd = ready[1],
                                                  .endWithParent = true});
    ::close(ready[1]);
    // This process has closed its own write end by now, so an Xvfb that exits early gives end of
    // file at once instead of a wait for the whole limit.
    const bool accepted = !ReadReadyLine(ready[0]).empty();
    ::close(ready[0]);
    if (!accepted || !server->Running())
        return false;
    // The members are set only after the server has accepted; a failed try leaves m_server empty,
    // and the constructor goes on to the next number.
    m_server = std::move(server);
    m_display = display;
    return true;
}

bool XSession::StartWindowManager()
{
    m_windowManager = std::make_unique<ChildProcess>(ChildSetup{.argv = {"openbox", "--sm-disable"},
                                                                .env = ChildEnv({{"DISPLAY", m_display}}),
                                                                .endWithParent = true});
    // A window manager that follows the desktop conventions names itself on the root window.
    return WaitUntil(
        [this] {
            // A started process is not enough: windows mapped before the manager has taken over
            // the root window would go unmanaged at first. xprop prints "window id" only once the
            // property is there.
            return m_windowManager->Running() &&
                   RunCommand({"xprop", "-display", m_display, "-root", "_NET_SUPPORTING_WM_CHECK"})
                           .output.find("window id") != std::string::npos;
        },
        kStartLimit);
}
