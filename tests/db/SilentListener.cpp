/*
 * Gives tests two endpoints that never serve a login: one accepts connections and stays mute, the
 * other is bound but not listening. SilentListener binds its socket, then Start opens a wake pipe
 * and launches the thread that runs Serve. That thread keeps each accepted descriptor open until
 * the destructor writes to the pipe and joins it.
 */
#include "SilentListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

int BoundLoopbackSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname then reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

SocketFd::~SocketFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left at -1, which its destructor skips, so the descriptor has one owner.
SocketFd::SocketFd(SocketFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

SocketFd& SocketFd::operator=(SocketFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

SilentListener::SilentListener()
{
    m_listen = SocketFd(BoundLoopbackSocket(m_port));
    Start();
}

SilentListener::SilentListener(const std::string& unixPath)
{
    m_listen = SocketFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (unixPath.size() >= sizeof address.sun_path)
        throw std::runtime_error("unix socket path too long: " + unixPath);
    // The extra byte is the terminating null; the size check above left room for it.
    std::memcpy(address.sun_path, unixPath.c_str(), unixPath.size() + 1);
    if (m_listen.get() < 0 || ::bind(m_listen.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + unixPath);
    Start();
}

void SilentListener::Start()
{
    int pipe[2];
    if (::listen(m_listen.get(), 16) != 0 || ::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen");
    m_wakeRead = SocketFd(pipe[0]);
    m_wakeWrite = SocketFd(pipe[1]);
    // Started last, since Serve polls m_listen and m_wakeRead at once.
    m_thread = std::thread([this] { Serve(); });
}

void SilentListener::Serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_wakeRead.get(), POLLIN, 0}};
        // The wake pipe is checked first, so a stop wins over a connection still pending.
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & POLLIN) != 0) {
            const int client = ::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                m_accepted.emplace_back(client);  // held open, never read or written
                ++m_acceptedCount;
            }
        }
    }
}

SilentListener::~SilentListener()
{
    const char stop = 'x';
    if (::write(m_wakeWrite.get(), &stop, 1) < 0) {
        // The thread then ends with the process; nothing else can be done here.
    }
    // Joined before the members go, as the thread still uses the descriptors and m_accepted.
    if (m_thread.joinable())
        m_thread.join();
}

// Set in the body: m_port is declared after m_socket, so from an initializer list its default of 0
// would overwrite the port.
ClosedPort::ClosedPort() { m_socket = SocketFd(BoundLoopbackSocket(m_port)); }
