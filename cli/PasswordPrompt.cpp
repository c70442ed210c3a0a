#include "cli/PasswordPrompt.h"

#include "support/CUniqueFd.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace {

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
    ~EchoOff() { if (m_active) ::tcsetattr(m_fd, TCSADRAIN, &m_saved); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
private:
    int m_fd;
    termios m_saved;
    bool m_active;
};

void Chomp(std::string& line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
}

}  // namespace

std::optional<std::string> PromptHidden(const std::string& prompt)
{
    const CUniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.get() < 0)
        return std::nullopt;
    std::string line;
    bool ended = true;
    {
        // Echo goes off before the prompt shows, so nothing typed after it is flushed away.
        const EchoOff quiet(tty.get());
        [[maybe_unused]] const ssize_t shown = ::write(tty.get(), prompt.data(), prompt.size());
        char c = 0;
        while (::read(tty.get(), &c, 1) == 1) {
            if (c == '\n') {
                ended = false;
                break;
            }
            line += c;
            ended = false;
        }
    }
    [[maybe_unused]] const ssize_t newline = ::write(tty.get(), "\n", 1);
    if (ended)
        return std::nullopt;
    Chomp(line);
    return line;
}

std::optional<std::string> ReadFirstLine()
{
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    Chomp(line);
    return line;
}
