#include "cli/PasswordPrompt.h"

#include "support/CUniqueFd.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

namespace {

volatile std::sig_atomic_t g_cancelled = 0;

extern "C" void OnPromptInterrupt(int) { g_cancelled = 1; }

// Turns echo off for its lifetime.
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd), m_saved(), m_active(::tcgetattr(fd, &m_saved) == 0)
    {
        if (!m_active)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(fd, TCSADRAIN, &quiet);
    }
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(m_fd, TCSADRAIN, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved;
    bool m_active;
};

// Ctrl-C interrupts the read instead of ending the process with echo still off.
class CancelOnInterrupt {
public:
    CancelOnInterrupt()
    {
        g_cancelled = 0;
        // sa_flags stays zero, without SA_RESTART, so Ctrl-C makes a blocked read return with
        // EINTR instead of resuming it.
        struct sigaction action {};
        action.sa_handler = OnPromptInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_previous);
    }
    ~CancelOnInterrupt() { sigaction(SIGINT, &m_previous, nullptr); }
    CancelOnInterrupt(const CancelOnInterrupt&) = delete;
    CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;

private:
    struct sigaction m_previous {};
};

void Chomp(std::string& line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
}

void Say(int fd, const std::string& text)
{
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

}  // namespace

PromptAnswer PromptHidden(const std::string& prompt)
{
    const CUniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty.valid())
        return {PromptAnswer::noTerminal, {}};
    std::string line;
    bool complete = false;
    {
        const CancelOnInterrupt cancel;
        // Echo goes off before the prompt shows, so nothing typed after it is flushed away.
        const EchoOff quiet(tty.get());
        Say(tty.get(), prompt);
        char c = 0;
        while (!g_cancelled) {
            const ssize_t n = ::read(tty.get(), &c, 1);
            // Goes back to the loop condition: after Ctrl-C the flag ends the loop, after another
            // signal reading goes on.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (c == '\n') {
                complete = true;
                break;
            }
            line += c;
        }
    }
    Say(tty.get(), "\n");
    // A line cut short by the end of input counts as cancelled, and its text is dropped.
    if (!complete || g_cancelled)
        return {PromptAnswer::cancelled, {}};
    Chomp(line);
    return {PromptAnswer::entered, line};
}

std::optional<std::string> ReadFirstLine()
{
    std::optional<EchoOff> quiet;
    if (::isatty(0) == 1)
        quiet.emplace(0);
    std::string line;
    // An empty line gives an empty string; there is no result only when input ended before a
    // single character.
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    Chomp(line);
    return line;
}
