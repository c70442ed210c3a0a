/*
 * Finds, drives and measures X windows by running xdotool, xprop and xwininfo as child processes
 * and reading what they print; pictures come from Qt's screen. A window is passed around as the id
 * string that xdotool printed, from the finding functions to those that act on it. The waiting
 * functions repeat a search for at most kPatience and tell by their result whether it succeeded.
 * Keys go to the focused window, so a window has to be activated before PressKeys. KobalinProgram
 * starts the program in an environment put together by ProgramEnv.
 */
#include "x11/DesktopDriver.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <sstream>

namespace desktop {

namespace {

std::string Xdotool(const std::vector<std::string>& args)
{
    // A hung xdotool is ended after 10 seconds; otherwise it would hold up the whole test.
    std::vector<std::string> argv{"timeout", "10", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv).output;
}

// The number may follow after blanks, which atoi skips, and ends at the first other character:
// "Absolute upper-left X:  102" gives 102. A missing label gives none, so failed output is not
// mistaken for 0.
std::optional<int> NumberAfter(const std::string& text, const std::string& label)
{
    const auto at = text.find(label);
    if (at == std::string::npos)
        return std::nullopt;
    return std::atoi(text.c_str() + at + label.size());
}

}  // namespace

std::vector<std::string> FindWindows(const std::string& titlePattern)
{
    std::istringstream found(Xdotool({"search", "--onlyvisible", "--name", titlePattern}));
    std::vector<std::string> windows;
    for (std::string id; found >> id;)
        windows.push_back(id);
    return windows;
}

std::optional<std::string> WaitForWindow(const std::string& titlePattern)
{
    std::vector<std::string> found;
    // The condition keeps its last search in `found`, so the id returned is the one that ended the
    // wait, without searching again.
    WaitUntil([&] { return !(found = FindWindows(titlePattern)).empty(); }, kPatience);
    return found.empty() ? std::nullopt : std::optional<std::string>(found.front());
}

std::optional<std::string> WaitForWindowOfProcess(pid_t pid)
{
    std::vector<std::string> found;
    WaitUntil(
        [&] {
            std::istringstream ids(Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)}));
            // Each attempt starts afresh, so ids from an earlier search are not kept.
            found.clear();
            for (std::string id; ids >> id;)
                found.push_back(id);
            return !found.empty();
        },
        kPatience);
    return found.empty() ? std::nullopt : std::optional<std::string>(found.front());
}

bool WaitForNoWindow(const std::string& titlePattern)
{
    return WaitUntil([&] { return FindWindows(titlePattern).empty(); }, kPatience);
}

bool Activate(const std::string& window)
{
    // The window manager takes a moment to give the focus; --sync waits for it.
    return RunCommand({"timeout", "10", "xdotool", "windowactivate", "--sync", window}).status == 0;
}

void PressKeys(const std::string& keys)
{
    // Modifiers held down at the moment are released for the typing, so they do not alter the
    // keys.
    std::vector<std::string> args{"key", "--clearmodifiers"};
    std::istringstream each(keys);
    for (std::string key; each >> key;)
        args.push_back(key);
    Xdotool(args);
}

bool Type(const std::string& window, const std::string& keys)
{
    if (!Activate(window))
        return false;
    PressKeys(keys);
    // True tells only that the window became active; PressKeys reports nothing.
    return true;
}

bool Click(const std::string& window, const QPoint& at)
{
    // Without --sync: a pointer already at that place (a click there before) reports no move
    // to wait for. The server takes the move before the click all the same.
    return RunCommand({"timeout", "10", "xdotool", "mousemove", "--window", window, std::to_string(at.x()),
                       std::to_string(at.y()), "click", "1"})
               .status == 0;
}

std::string Property(const std::string& window, const std::string& name)
{
    const std::string text = RunCommand({"xprop", "-id", window, name}).output;
    // xprop prints "NAME(TYPE) = value". For a property the window lacks there is no " = ", hence
    // the empty result.
    const auto equals = text.find(" = ");
    if (equals == std::string::npos)
        return {};
    std::string value = text.substr(equals + 3);
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::optional<QPoint> FrameTopLeft(const std::string& window)
{
    const std::string info = RunCommand({"xwininfo", "-id", window}).output;
    const auto x = NumberAfter(info, "Absolute upper-left X:");
    const auto y = NumberAfter(info, "Absolute upper-left Y:");
    // left, right, top, bottom
    std::istringstream extents(Property(window, "_NET_FRAME_EXTENTS"));
    int left = 0, right = 0, top = 0;
    char comma = 0;
    // Extents "2, 2, 30, 2" are read as left 2, right 2, top 30, with `comma` swallowing the
    // separators; bottom is not needed. An absent property yields an empty string, so the reading
    // fails and there is no result.
    if (!x || !y || !(extents >> left >> comma >> right >> comma >> top))
        return std::nullopt;
    // xwininfo gives the corner of the window's inside, so the frame's lies further left and up:
    // inside (102, 130) with left 2 and top 30 gives (100, 100).
    return QPoint(*x - left, *y - top);
}

QImage Picture(const std::string& window)
{
    // Base 0 accepts a decimal id as well as one with 0x. The calling process needs a running
    // QGuiApplication on the same display.
    return QGuiApplication::primaryScreen()->grabWindow(std::stoul(window, nullptr, 0)).toImage();
}

}  // namespace desktop

namespace {

ChildEnv ProgramEnv(const std::string& installationDir, const std::string& profile, const std::string& trace,
                    const std::string& busAddress, const std::map<std::string, std::string>& extra)
{
    ChildEnv env(
        {{"KOBALIN_DIR", installationDir},
         {"KOBALIN_PROFILE", profile},
         {"KOBALIN_TRACE", trace},
         {"QT_QPA_PLATFORM", "xcb"},
         // Without a bus of the test's own, none: command 1001 from outside is not what
         // most of these tests are about.
         {"DBUS_SESSION_BUS_ADDRESS", busAddress.empty() ? "unix:path=" + installationDir + "no-bus" : busAddress}});
    // Applied last, so an entry of the caller's replaces one set above.
    for (const auto& [name, value] : extra)
        env.Set(name, value);
    return env;
}

}  // namespace

KobalinProgram::KobalinProgram(const std::string& installationDir, const std::string& profile, const std::string& trace,
                               const std::string& busAddress, const std::map<std::string, std::string>& env)
    : m_process({.argv = {KOBALIN_DESKTOP_PROGRAM},
                 .env = ProgramEnv(installationDir, profile, trace, busAddress, env),
                 .endWithParent = true})
{
}
