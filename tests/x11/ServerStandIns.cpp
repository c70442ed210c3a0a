/*
 * Listens on a unix socket, relays the first connection to the real server in both directions, and
 * keeps later ones open without reading or answering them. One thread runs Serve(), which sleeps
 * in poll() until a socket has something or the destructor writes to the wake pipe. The open
 * connections belong to that thread alone; only the atomic m_held tells the test's thread about
 * them.
 */
#include "x11/ServerStandIns.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace {

sockaddr_un Address(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// Copies what one side has to the other; false when that side has closed.
bool Pass(int from, int to)
{
    char buffer[8192];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    // write() may take less than asked: of 8192 bytes read, 5000 may go first, then 3192 from
    // offset 5000.
    for (ssize_t sent = 0; got > 0 && sent < got;) {
        const ssize_t now = ::write(to, buffer + sent, static_cast<std::size_t>(got - sent));
        if (now <= 0)
            return false;
        sent += now;
    }
    return got > 0;
}

}  // namespace

FirstThroughThenSilent::FirstThroughThenSilent(const std::string& path, std::string serverPath)
    : m_listen(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_serverPath(std::move(serverPath))
{
    const sockaddr_un address = Address(path);
    if (::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot listen on " << path;
    ::listen(m_listen, 4);
    // The thread starts last, when the socket and the pipe it polls exist; without a pipe it is
    // not started.
    if (::pipe2(m_wake, O_CLOEXEC) == 0)
        m_thread = std::thread([this] { Serve(); });
}

FirstThroughThenSilent::~FirstThroughThenSilent()
{
    if (m_thread.joinable()) {
        // poll() waits without a limit, so this byte is what ends Serve(). The join comes before
        // the closing because the thread still uses these descriptors.
        static_cast<void>(::write(m_wake[1], "x", 1));
        m_thread.join();
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
        ::close(fd);
}

void FirstThroughThenSilent::Serve()
{
    int client = -1;
    int server = -1;
    bool relayed = false;
    std::vector<int> held;
    for (;;) {
        // Built anew each round because the relayed pair comes and goes: 0 is the wake pipe, 1 the
        // listener, 2 the client, 3 the server.
        std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        if (client >= 0)
            watched.insert(watched.end(), {{client, POLLIN, 0}, {server, POLLIN, 0}});
        if (::poll(watched.data(), watched.size(), -1) <= 0 || watched[0].revents != 0)
            break;
        if (watched[1].revents != 0) {
            const int taken = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (!relayed) {
                relayed = true;
                const sockaddr_un address = Address(m_serverPath);
                client = taken;
                server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                    ADD_FAILURE() << "cannot reach the server at " << m_serverPath;
            } else {
                held.push_back(taken);
                m_held = true;
            }
        }
        // A client accepted in this same round is not in the list yet, which then has only two
        // entries; hence the size checks.
        if (client >= 0 && ((watched.size() > 2 && watched[2].revents != 0 && !Pass(client, server)) ||
                            (watched.size() > 3 && watched[3].revents != 0 && !Pass(server, client)))) {
            ::close(client);
            ::close(server);
            // relayed stays true, so a connection made after the first has closed is held, not
            // relayed.
            client = server = -1;
        }
    }
    for (int fd : held)
        ::close(fd);
    if (client >= 0) {
        ::close(client);
        ::close(server);
    }
}
