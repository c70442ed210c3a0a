#pragma once
#include "SilentListener.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The SQL Server Browser's one answer a client of a named instance needs: on UDP
// 127.0.0.1:1434, the TCP port of `instance`. The port is fixed by the protocol, so one
// browser at a time on the machine; a taken port throws.
class TdsInstanceBrowser {
public:
    TdsInstanceBrowser(std::string instance, int tcpPort);
    ~TdsInstanceBrowser();
    TdsInstanceBrowser(const TdsInstanceBrowser&) = delete;
    TdsInstanceBrowser& operator=(const TdsInstanceBrowser&) = delete;

    // The instance names asked for so far, in order.
    std::vector<std::string> asked() const;

private:
    void Serve();

    std::string m_instance;
    int m_tcpPort;
    SocketFd m_socket;
    SocketFd m_wakeRead;
    SocketFd m_wakeWrite;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
    std::thread m_thread;
};
