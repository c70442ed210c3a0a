#pragma once

#include <atomic>
#include <string>
#include <thread>

// A unix socket in the place of the server's: the first connection (the run's lock) goes
// through to the real server; every later one (the restore's) is taken and never answered.
class FirstThroughThenSilent {
public:
    FirstThroughThenSilent(const std::string& path, std::string serverPath);
    ~FirstThroughThenSilent();
    FirstThroughThenSilent(const FirstThroughThenSilent&) = delete;
    FirstThroughThenSilent& operator=(const FirstThroughThenSilent&) = delete;

    // A connection after the first waits for an answer.
    bool Held() const { return m_held.load(); }

private:
    void Serve();

    int m_listen;
    int m_wake[2] = {-1, -1};
    std::string m_serverPath;
    std::atomic<bool> m_held{false};
    std::thread m_thread;
};
