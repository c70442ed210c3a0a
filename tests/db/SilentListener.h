#pragma once
#include <atomic>
#include <string>
#include <thread>
#include <vector>

// An open socket descriptor, closed once.
class SocketFd {
public:
    explicit SocketFd(int fd = -1) : m_fd(fd) {}
    ~SocketFd();
    SocketFd(SocketFd&& other) noexcept;
    SocketFd& operator=(SocketFd&& other) noexcept;
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A server that accepts connections and then never says a word: a login to it can only end
// by the client's own timeout. Listens on 127.0.0.1 (a free port) or on a unix socket path.
class SilentListener {
public:
    SilentListener();  // TCP on 127.0.0.1
    explicit SilentListener(const std::string& unixPath);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return m_port; }
    // How many connections it has accepted so far.
    int accepted() const { return m_acceptedCount; }

private:
    void Start();
    void Serve();

    SocketFd m_listen;
    SocketFd m_wakeRead;
    SocketFd m_wakeWrite;
    int m_port = 0;
    std::vector<SocketFd> m_accepted;
    std::atomic<int> m_acceptedCount{0};
    std::thread m_thread;
};

// A loopback port where nothing listens: bound, never listening, so a connect is refused.
class ClosedPort {
public:
    ClosedPort();
    int port() const { return m_port; }

private:
    SocketFd m_socket;
    int m_port = 0;
};
