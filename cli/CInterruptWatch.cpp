#include "cli/CInterruptWatch.h"

#include "db/StatementCancel.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// What the signal handler may touch: a lock-free flag and the pipe's write end, set
// before the handler is installed.
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_wakeFd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

extern "C" void OnInterrupt(int)
{
    const int savedErrno = errno;
    g_interrupted = true;
    const char byte = 'i';
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFd, &byte, 1);
    errno = savedErrno;
}

// Non-blocking at both ends: the handler never waits, and the watcher drains it.
CInterruptWatch::WakePipe MakeWakePipe()
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return {CUniqueFd(), CUniqueFd()};
    return {CUniqueFd(fds[0]), CUniqueFd(fds[1])};
}

}  // namespace

CInterruptWatch::CInterruptWatch()
    : m_wake(MakeWakePipe()), m_watcher([this](const std::stop_token& stop) { Watch(stop); })
{
    g_wakeFd = m_wake.write.get();
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;  // database calls in progress go on until they are cancelled
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

CInterruptWatch::~CInterruptWatch()
{
    std::signal(SIGINT, SIG_DFL);
    m_watcher.request_stop();
    const char byte = 'q';
    [[maybe_unused]] const ssize_t written = ::write(m_wake.write.get(), &byte, 1);
    m_watcher.join();
    g_wakeFd = -1;
}

bool CInterruptWatch::Requested() { return g_interrupted; }

void CInterruptWatch::Watch(const std::stop_token& stop) const
{
    bool cancelled = false;
    while (!stop.stop_requested() && m_wake.read.valid()) {
        pollfd wake{m_wake.read.get(), POLLIN, 0};
        if (::poll(&wake, 1, -1) < 0 && errno != EINTR)
            return;
        char bytes[16];
        while (::read(m_wake.read.get(), bytes, sizeof bytes) > 0) {
        }
        if (g_interrupted && !cancelled && !stop.stop_requested()) {
            cancelled = true;
            CancelStatements();
        }
    }
}
