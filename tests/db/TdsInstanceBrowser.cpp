#include "TdsInstanceBrowser.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int kBrowserPort = 1434;
constexpr char kInstanceRequest = 0x04;  // CLNT_UCAST_INST: the byte, then the instance's name
constexpr char kResponse = 0x05;         // SVR_RESP: the byte, a 16-bit length, then the text

}  // namespace

TdsInstanceBrowser::TdsInstanceBrowser(std::string instance, int tcpPort)
    : m_instance(std::move(instance)), m_tcpPort(tcpPort)
{
    m_socket = SocketFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(kBrowserPort);
    if (m_socket.get() < 0 || ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("cannot bind UDP 127.0.0.1:1434: ") + std::strerror(errno));
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    m_wakeRead = SocketFd(pipe[0]);
    m_wakeWrite = SocketFd(pipe[1]);
    m_thread = std::thread([this] { Serve(); });
}

TdsInstanceBrowser::~TdsInstanceBrowser()
{
    const char stop = 'x';
    if (::write(m_wakeWrite.get(), &stop, 1) < 0) {
        // The thread then ends with the process; nothing else can be done here.
    }
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<std::string> TdsInstanceBrowser::asked() const
{
    const std::lock_guard lock(m_mutex);
    return m_asked;
}

void TdsInstanceBrowser::Serve()
{
    for (;;) {
        pollfd fds[2] = {{m_socket.get(), POLLIN, 0}, {m_wakeRead.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            return;
        char request[1024];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            ::recvfrom(m_socket.get(), request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 1 || request[0] != kInstanceRequest)
            continue;
        const std::string name(request + 1, ::strnlen(request + 1, static_cast<std::size_t>(got - 1)));
        {
            const std::lock_guard lock(m_mutex);
            m_asked.push_back(name);
        }
        if (name != m_instance)
            continue;
        const std::string text = "ServerName;KOBALIN;InstanceName;" + m_instance +
                                 ";IsClustered;No;Version;15.0.2000.5;tcp;" + std::to_string(m_tcpPort) + ";;";
        std::string answer = {kResponse, static_cast<char>(text.size() & 0xff), static_cast<char>(text.size() >> 8)};
        answer += text;
        ::sendto(m_socket.get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}
