#pragma once
#include "common/FrozenBackend.h"
#include "common/TempDir.h"
#include "support/CUniqueFd.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A message of the PostgreSQL protocol that a client sends, as the relay sees it.
struct RelayedMessage {
    int connection;    // 1 for the first connection the relay accepted, 2 for the next, ...
    char type;         // 'Q' a query, 'P' a statement to prepare, 'X' the goodbye, ...
    std::string body;  // after the type and the length: the query's text for 'Q' and 'P'
};

// Stands between the client and the test's PostgreSQL cluster on a unix socket of its own
// and passes every byte through, except that it freezes (FrozenBackend) the backend of a
// connection just before it hands that backend the first message `freezeAt` picks: a server
// that stops answering at exactly that call, whatever the call is (a catalogue query the
// driver sends on its own, a cursor's CLOSE). Reach it with `server` = socketDir().
class FreezingRelay {
public:
    using Rule = std::function<bool(const RelayedMessage&)>;

    // Freezes nothing until FreezeAt.
    explicit FreezingRelay(std::chrono::steady_clock::duration frozenAtMost);
    ~FreezingRelay();
    FreezingRelay(const FreezingRelay&) = delete;
    FreezingRelay& operator=(const FreezingRelay&) = delete;

    std::string socketDir() const { return m_dir.path(); }
    // From now on: the connections are numbered from 1 again, and the first message that
    // `freezeAt` picks freezes its backend. One freeze in the relay's life.
    void FreezeAt(Rule freezeAt);
    // The backend it froze, once it has.
    std::optional<int> frozenBackend() const;
    // What each connection sent, one line a message ("2 Q SELECT ..."), for a failure's report.
    std::string Log() const;
    // Continues the frozen backend now.
    void Thaw();

private:
    struct Link;
    void Serve();
    void Accept();
    bool FromClient(Link& link);
    bool FromServer(Link& link);
    // Logs the message, and whether it is the one to freeze at.
    bool Picked(const Link& link, const RelayedMessage& message);
    void Freeze(const Link& link);

    std::chrono::steady_clock::duration m_frozenAtMost;
    const TempDir m_dir = TempDir::Short();
    std::string m_serverSocket;
    CUniqueFd m_listen;
    CUniqueFd m_wakeRead;
    CUniqueFd m_wakeWrite;
    std::list<Link> m_links;
    mutable std::mutex m_mutex;  // guards what follows
    Rule m_freezeAt;
    int m_accepted = 0;
    std::optional<FrozenBackend> m_frozen;
    std::optional<int> m_frozenPid;
    std::vector<std::string> m_log;
    std::thread m_thread;  // last: it starts once the rest is there
};
