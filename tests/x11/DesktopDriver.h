#pragma once
#include "common/ChildProcess.h"

#include <QImage>
#include <QPoint>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The desktop program's windows as a person meets them on the X server of DISPLAY: found by
// their title, driven with xdotool through the keyboard, measured with the X utilities.
namespace desktop {

constexpr auto kPatience = std::chrono::seconds(30);

// Visible windows whose title matches the regular expression.
std::vector<std::string> FindWindows(const std::string& titlePattern);
// The first that appears within kPatience.
std::optional<std::string> WaitForWindow(const std::string& titlePattern);
// The first visible window of the process `pid` that appears within kPatience: where the
// title cannot be matched (under POSIX Qt gives WM_NAME in Latin-1, and a Chinese title
// cannot be found by it).
std::optional<std::string> WaitForWindowOfProcess(pid_t pid);
bool WaitForNoWindow(const std::string& titlePattern);

// Makes the window the active one.
bool Activate(const std::string& window);
// Types the keys (xdotool names: "Escape", "ctrl+shift+i") into the window that has the focus.
void PressKeys(const std::string& keys);
// Activates the window, then types into it.
bool Type(const std::string& window, const std::string& keys);
// Clicks the left mouse button at `at`, a point of the window's inside.
bool Click(const std::string& window, const QPoint& at);

// The value of a property of the window as xprop prints it after " = ", or empty.
std::string Property(const std::string& window, const std::string& name);
// Where the window's frame (its title bar and border included) has its top-left corner.
std::optional<QPoint> FrameTopLeft(const std::string& window);
// The window's inside as it is on the screen now.
QImage Picture(const std::string& window);

}  // namespace desktop

// The real kobalin on an installation directory, with its own profile and trace, on the X
// server of DISPLAY and on the session bus of `busAddress` (none: without a bus); ended when
// the object goes if it has not ended.
class KobalinProgram {
public:
    // `env` adds to (or replaces in) the program's environment: a locale, say.
    KobalinProgram(const std::string& installationDir, const std::string& profile, const std::string& trace,
                   const std::string& busAddress = {}, const std::map<std::string, std::string>& env = {});
    bool Running() { return m_process.Running(); }
    pid_t Pid() const { return m_process.Pid(); }
    std::optional<int> WaitForExit(std::chrono::milliseconds limit = desktop::kPatience)
    {
        return m_process.WaitForExit(limit);
    }

private:
    ChildProcess m_process;
};
