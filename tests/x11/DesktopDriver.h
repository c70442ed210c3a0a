#pragma once
#include "common/ChildProcess.h"

#include <QImage>
#include <QPoint>

#include <chrono>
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
    KobalinProgram(const std::string& installationDir, const std::string& profile, const std::string& trace,
                   const std::string& busAddress = {});
    bool Running() { return m_process.Running(); }
    std::optional<int> WaitForExit(std::chrono::milliseconds limit = desktop::kPatience)
    {
        return m_process.WaitForExit(limit);
    }

private:
    ChildProcess m_process;
};
