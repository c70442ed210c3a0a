/*
 * Runs a private dbus-daemon and calls one method on it through dbus-send, reading the answer from
 * the printed text. The constructor waits for the socket file to appear, and only then sets the
 * address that calls use.
 */
#include "x11/SessionBus.h"

#include <chrono>
#include <filesystem>

namespace {

std::string SocketOf(const std::string& dir) { return dir + "/bus"; }

}  // namespace

SessionBus::SessionBus(const std::string& dir)
    : m_daemon({.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + SocketOf(dir)},
                .endWithParent = true})
{
    if (WaitUntil([&] { return std::filesystem::exists(SocketOf(dir)); }, std::chrono::seconds(20)))
        m_address = "unix:path=" + SocketOf(dir);
}

std::optional<bool> SessionBus::CallInitialiseData(int replyLimitMs) const
{
    // Two limits apply: `replyLimitMs` for the answer, and 30 seconds for the whole command.
    const std::string reply =
        RunCommand({"timeout", "30", "env", "DBUS_SESSION_BUS_ADDRESS=" + m_address, "dbus-send", "--session",
                    "--print-reply", "--reply-timeout=" + std::to_string(replyLimitMs), "--dest=org.kobalin.Kobalin",
                    "/org/kobalin/Kobalin/MainDialog", "org.kobalin.Kobalin.MainDialog.InitialiseData"})
            .output;
    if (reply.find("boolean true") != std::string::npos)
        return true;
    if (reply.find("boolean false") != std::string::npos)
        return false;
    // An error reply or a timeout prints neither value and ends here.
    return std::nullopt;
}
