/*
 * Relays PostgreSQL connections between two unix sockets and can stop a backend just before a
 * chosen message reaches it. One thread runs Serve(), which polls the sockets, accepts clients and
 * moves bytes through the buffers of each Link. Client bytes are cut into whole messages so that
 * the rule can judge each one; server bytes pass straight through and are parsed only until the
 * backend's pid is known. The test's thread sets the rule and reads the results under m_mutex,
 * which the relay thread takes for the same fields.
 */
#include "common/FreezingRelay.h"

#include "common/TestDatabase.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::size_t kHeader = 5;  // a message's type and its length

// Reads a length or pid in network byte order: bytes 00 00 01 02 give 258. The caller makes sure
// that four bytes are there; the cast keeps bytes above 127 from turning negative.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

sockaddr_un UnixAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because the terminating zero needs a byte of its own.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("unix socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The name libpq looks for in a socket directory, so port 5433 gives .s.PGSQL.5433. PGPORT must be
// set.
std::string SocketName() { return ".s.PGSQL." + std::string(std::getenv("PGPORT")); }

// Whether process `pid` has stopped (state T in /proc/pid/stat).
bool HasStopped(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself contain one, so the last is sought; in
    // "12 (postgres) T 1" the state is two characters after it.
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && (text[end + 2] == 'T' || text[end + 2] == 't');
}

// Writes what it can of `pending` to `fd` without waiting; false when the peer is gone.
bool Flush(int fd, std::string& pending)
{
    while (!pending.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // test program. Bytes that do not fit stay in `pending` until poll reports room.
        const ssize_t written = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        pending.erase(0, static_cast<std::size_t>(written));
    }
    return true;
}

// Reads what there is into `into`; false at the end of the stream or on an error.
bool Drain(int fd, std::string& into)
{
    char buffer[65536];
    // One read per call is enough, since poll reports again whatever is left. Having nothing to
    // read counts as alive, because Serve() calls this without looking at the socket's own events.
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

}  // namespace

struct FreezingRelay::Link {
    int number = 0;
    CUniqueFd client;
    CUniqueFd server;
    std::string fromClient;  // not yet a whole message
    std::string toServer;
    std::string fromServer;  // read for the backend's pid, until it is known
    std::string toClient;
    bool started = false;  // the startup packet went through
    int pid = 0;
};

FreezingRelay::FreezingRelay(std::chrono::steady_clock::duration frozenAtMost)
    : m_frozenAtMost(frozenAtMost), m_serverSocket(TestServerSocketDir() + "/" + SocketName())
{
    m_listen = CUniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = UnixAddress(m_dir.file(SocketName()));
    int pipe[2];
    if (!m_listen.valid() || ::bind(m_listen.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen.get(), 16) != 0 || ::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("the relay cannot listen in " + m_dir.path());
    m_wakeRead = CUniqueFd(pipe[0]);
    m_wakeWrite = CUniqueFd(pipe[1]);
    // The thread uses the listening socket and the pipe at once, so it starts after both are in
    // place.
    m_thread = std::thread([this] { Serve(); });
}

FreezingRelay::~FreezingRelay()
{
    const char stop = 'x';
    // The byte wakes poll in Serve(), which then returns. After the join no new freeze can follow
    // the Thaw() below.
    if (::write(m_wakeWrite.get(), &stop, 1) == 1 && m_thread.joinable())
        m_thread.join();
    else if (m_thread.joinable())
        m_thread.detach();
    Thaw();
}

void FreezingRelay::FreezeAt(Rule freezeAt)
{
    const std::lock_guard lock(m_mutex);
    m_freezeAt = std::move(freezeAt);
    // Connections already open keep their old numbers; only those accepted from here on count from
    // 1.
    m_accepted = 0;
    m_log.push_back("-- armed");
}

std::optional<int> FreezingRelay::frozenBackend() const
{
    const std::lock_guard lock(m_mutex);
    return m_frozenPid;
}

std::string FreezingRelay::Log() const
{
    const std::lock_guard lock(m_mutex);
    std::string log;
    for (const std::string& line : m_log)
        log += line + "\n";
    return log;
}

void FreezingRelay::Thaw()
{
    const std::lock_guard lock(m_mutex);
    // m_frozenPid stays set, so frozenBackend() still answers and Picked() allows no second
    // freeze.
    m_frozen.reset();
}

void FreezingRelay::Serve()
{
    for (;;) {
        std::vector<pollfd> fds{{m_listen.get(), POLLIN, 0}, {m_wakeRead.get(), POLLIN, 0}};
        for (const Link& link : m_links) {
            // POLLOUT is asked for only while bytes are waiting; a writable socket would otherwise
            // make poll return at once, over and over.
            fds.push_back({link.client.get(), static_cast<short>(POLLIN | (link.toClient.empty() ? 0 : POLLOUT)), 0});
            fds.push_back({link.server.get(), static_cast<short>(POLLIN | (link.toServer.empty() ? 0 : POLLOUT)), 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & POLLIN) != 0)
            Accept();
        std::size_t at = 2;
        // Accept() may just have appended a link that this round's poll did not cover. With one
        // older link there are 4 entries: `at` 2 serves it, and `at` 4 stops before the new one.
        for (auto link = m_links.begin(); link != m_links.end() && at + 1 < fds.size(); at += 2) {
            // When either side ends, the link is erased, which closes both of its sockets.
            const bool alive = FromClient(*link) && FromServer(*link);
            link = alive ? std::next(link) : m_links.erase(link);
        }
    }
}

void FreezingRelay::Accept()
{
    CUniqueFd client(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid())
        return;
    CUniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = UnixAddress(m_serverSocket);
    if (!server.valid() || ::connect(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;  // the client sees its connection closed
    Link& link = m_links.emplace_back();
    // The lock is for m_accepted, which FreezeAt() resets from another thread; m_links is used by
    // the relay thread alone.
    const std::lock_guard lock(m_mutex);
    link.number = ++m_accepted;
    link.client = std::move(client);
    link.server = std::move(server);
}

// Passes on each whole message the client sent, freezing its backend first where the rule
// says so.
bool FreezingRelay::FromClient(Link& link)
{
    if (!Drain(link.client.get(), link.fromClient))
        return false;
    for (;;) {
        if (!link.started) {
            // The startup packet (or a cancel request): a length, then the rest, no type.
            if (link.fromClient.size() < 4 || link.fromClient.size() < BigEndian32(link.fromClient, 0))
                break;
            const std::size_t length = BigEndian32(link.fromClient, 0);
            link.toServer += link.fromClient.substr(0, length);
            link.fromClient.erase(0, length);
            link.started = true;
            continue;
        }
        if (link.fromClient.size() < kHeader)
            break;
        // The length counts itself but not the type byte. A query text of 3 bytes has length 7 and
        // takes 8 bytes, of which the body is 8 - 5 = 3.
        const std::size_t length = 1 + BigEndian32(link.fromClient, 1);
        if (link.fromClient.size() < length)
            break;
        const RelayedMessage message{link.number, link.fromClient[0],
                                     link.fromClient.substr(kHeader, length - kHeader)};
        // The backend is stopped before the message joins toServer, which is sent only after the
        // loop, so it cannot start on it.
        if (Picked(link, message))
            Freeze(link);
        link.toServer += link.fromClient.substr(0, length);
        link.fromClient.erase(0, length);
    }
    return Flush(link.server.get(), link.toServer);
}

// Passes on what the server sends, reading its first messages for the backend's pid.
bool FreezingRelay::FromServer(Link& link)
{
    std::string got;
    if (!Drain(link.server.get(), got))
        return false;
    link.toClient += got;
    if (link.pid == 0) {
        // This second copy serves only the search for the pid; the client's bytes are already
        // queued above, unchanged.
        link.fromServer += got;
        while (link.fromServer.size() >= kHeader) {
            const std::size_t length = 1 + BigEndian32(link.fromServer, 1);
            if (link.fromServer.size() < length)
                break;
            // 'K' is the protocol's key data message, whose body begins with the backend's pid.
            if (link.fromServer[0] == 'K' && length >= kHeader + 4)
                link.pid = static_cast<int>(BigEndian32(link.fromServer, kHeader));
            link.fromServer.erase(0, length);
        }
    }
    return Flush(link.client.get(), link.toClient);
}

bool FreezingRelay::Picked(const Link& link, const RelayedMessage& message)
{
    const std::lock_guard lock(m_mutex);
    std::string shown = message.body.substr(0, 100);
    // A query ends in a zero byte and may span lines; blanks keep each message on one line of the
    // log.
    for (char& c : shown)
        c = (c == '\0' || c == '\n') ? ' ' : c;
    m_log.push_back(std::to_string(link.number) + " " + message.type + " " + shown);
    // The rule runs with m_mutex held, so it must not call the relay's Log(), Thaw() or
    // frozenBackend(). It is not asked before the pid is known or once a backend has been frozen.
    return !m_frozenPid && link.pid > 0 && m_freezeAt && m_freezeAt(message);
}

void FreezingRelay::Freeze(const Link& link)
{
    const std::lock_guard lock(m_mutex);
    m_frozen.emplace(link.pid, m_frozenAtMost);
    m_frozenPid = link.pid;
    // The signal is sent; wait until it has taken effect, so the message finds it stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The mutex stays held here, so Thaw() and frozenBackend() may wait up to about two seconds.
    // After the deadline the relay goes on even if it has not seen the process stop.
    while (!HasStopped(link.pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_log.push_back("-- froze backend " + std::to_string(link.pid));
}
