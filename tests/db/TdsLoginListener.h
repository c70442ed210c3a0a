#pragma once
#include "SilentListener.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What a client sent in its LOGIN7 packet: every text as the UTF-16 (little-endian bytes)
// that arrived, the password unscrambled.
struct TdsLogin {
    std::string hostName;
    std::string userName;
    std::string password;
    std::string appName;
    std::string serverName;
    std::string libraryName;
    std::string language;
    std::string database;
};

// A TDS server on 127.0.0.1 (a free port) that only sees who logs in: it answers PRELOGIN
// saying it cannot encrypt, so the login comes in the clear, keeps each connection's LOGIN7
// and refuses it with "Login failed". Nothing else of the protocol is spoken.
class TdsLoginListener {
public:
    TdsLoginListener();
    ~TdsLoginListener();
    TdsLoginListener(const TdsLoginListener&) = delete;
    TdsLoginListener& operator=(const TdsLoginListener&) = delete;

    int port() const { return m_port; }
    int accepted() const { return m_acceptedCount; }
    // The logins received so far, in order.
    std::vector<TdsLogin> logins() const;

private:
    void Serve();
    void Converse(int client);

    SocketFd m_listen;
    SocketFd m_wakeRead;
    SocketFd m_wakeWrite;
    int m_port = 0;
    std::atomic<int> m_acceptedCount{0};
    mutable std::mutex m_mutex;
    std::vector<TdsLogin> m_logins;
    std::thread m_thread;
};
