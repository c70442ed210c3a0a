// A slow link for the benchmarks, where the kernel offers none: listens on a loopback TCP
// port and forwards each connection to a unix socket, holding every chunk for a fixed
// delay in each direction (so a round trip costs twice that delay on top of the work).
//
//   kobalin_delay_proxy UNIX_SOCKET DELAY_MICROSECONDS
//
// Prints the port it listens on (127.0.0.1 only) as one line, then serves at most
// kMaxConnections connections at once, each holding at most kMaxHeldBytes per direction,
// and ends with its parent, on SIGTERM, or after kLifetimeSeconds.
#include "support/CUniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxConnections = 16;
constexpr std::size_t kMaxHeldBytes = 16 * 1024 * 1024;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr unsigned kLifetimeSeconds = 3600;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Moves bytes from `from` to `to`, each chunk `delay` after it arrived, until `from` ends.
void Pump(int from, int to, std::chrono::microseconds delay)
{
    std::deque<Chunk> held;
    std::size_t heldBytes = 0;
    bool ended = false;
    std::vector<char> buffer(kChunkBytes);
    while (!ended || !held.empty()) {
        const Clock::time_point now = Clock::now();
        while (!held.empty() && held.front().due <= now) {
            if (!WriteAll(to, held.front().bytes))
                return;
            heldBytes -= held.front().bytes.size();
            held.pop_front();
        }
        const bool room = !ended && heldBytes < kMaxHeldBytes;
        timespec wait{};
        const bool timed = !held.empty();
        if (timed) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(held.front().due - Clock::now());
            const long long ns = left.count() > 0 ? left.count() : 0;
            wait = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        }
        pollfd watch{from, static_cast<short>(room ? POLLIN : 0), 0};
        const int ready = ::ppoll(&watch, 1, timed ? &wait : nullptr, nullptr);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0 || !room || (watch.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got <= 0) {
            ended = true;
            continue;
        }
        held.push_back({Clock::now() + delay, std::string(buffer.data(), static_cast<std::size_t>(got))});
        heldBytes += static_cast<std::size_t>(got);
    }
    ::shutdown(to, SHUT_WR);
}

CUniqueFd ConnectUnix(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return CUniqueFd();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    CUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return CUniqueFd();
    return fd;
}

void Serve(CUniqueFd client, const std::string& target, std::chrono::microseconds delay,
           const std::shared_ptr<std::atomic<int>>& open)
{
    CUniqueFd server = ConnectUnix(target);
    if (server.valid()) {
        std::thread up(Pump, client.get(), server.get(), delay);
        Pump(server.get(), client.get(), delay);
        up.join();
    }
    --*open;
}

CUniqueFd ListenOnLoopback(int& port)
{
    CUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), kMaxConnections) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return CUniqueFd();
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s UNIX_SOCKET DELAY_MICROSECONDS\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    const std::chrono::microseconds delay(std::strtol(argv[2], nullptr, 10));
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::prctl(PR_SET_TIMERSLACK, 1UL);  // sleep to the microsecond, not to the default 50
    // On a busy machine a sleeping thread wakes late; where allowed, the proxy's threads (which
    // only ever wait and copy) are served first, so the delay stays what it says.
    const sched_param realtime{1};
    ::sched_setscheduler(0, SCHED_FIFO, &realtime);
    ::alarm(kLifetimeSeconds);
    int port = 0;
    const CUniqueFd listener = ListenOnLoopback(port);
    if (!listener.valid()) {
        std::perror("listen on 127.0.0.1");
        return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);

    const auto open = std::make_shared<std::atomic<int>>(0);
    for (;;) {
        CUniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (open->load() >= kMaxConnections)
            continue;  // refused: closed at once
        const int on = 1;
        ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++*open;
        std::thread(Serve, std::move(client), target, delay, open).detach();
    }
}
