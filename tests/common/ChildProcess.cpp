/*
 * Starts a program by fork or forkpty with its streams, environment and user arranged, then reads,
 * feeds, signals and reaps it. The constructor prepares the argument and environment arrays and
 * the descriptors before the fork, then waits on a close-on-exec pipe until the child has exec'd
 * or ended. From there Running is the gate: it reaps an ended child without blocking and keeps its
 * status, and the waits and signals ask it first, so a pid already reaped is not signalled.
 * RunCommand ties start, Collect and WaitForExit into one call.
 */
#include "common/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the given strings, which must stay alive and unchanged until the exec.
// The closing null is how execvpe finds the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Both ends close with the exec: the child keeps only what it dup2s onto 0, 1 and 2.
std::pair<CUniqueFd, CUniqueFd> Pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    return {CUniqueFd(fds[0]), CUniqueFd(fds[1])};
}

// The mode 0600 counts only when the flags include O_CREAT and the file is new.
CUniqueFd OpenOrThrow(const std::string& path, int flags)
{
    CUniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
    if (!fd.valid())
        throw std::runtime_error("cannot open " + path);
    return fd;
}

// What the child does after fork: only async-signal-safe calls until exec.
[[noreturn]] void Exec(const ChildSetup& setup, std::vector<char*>& argv, std::vector<char*>& envp, int in, int out,
                       int err)
{
    // dup2 gives the copy no close-on-exec flag, so 0, 1 and 2 survive the exec while the
    // originals close.
    if (in >= 0)
        ::dup2(in, STDIN_FILENO);
    if (out >= 0)
        ::dup2(out, STDOUT_FILENO);
    if (err >= 0)
        ::dup2(err, STDERR_FILENO);
    // Descriptor flags of 0 drop FD_CLOEXEC, so the exec leaves this one open.
    if (setup.keepFd >= 0)
        ::fcntl(setup.keepFd, F_SETFD, 0);
    if (setup.endWithParent)
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (setup.newSession)
        ::setsid();
    if (setup.ownGroup)
        ::setpgid(0, 0);
    if (setup.allowCoreDump) {
        rlimit core{};
        if (::getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
    }
    // Setup failures end with 126, a failed exec with 127. _exit skips the exit handlers and stdio
    // buffers copied from the parent, which would otherwise run or be flushed twice.
    if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0)
        ::_exit(126);
    // Groups first and the user last: once setuid has given up root, the process may no longer
    // change its groups. A uid of 1000 also sets group 1000.
    if (setup.uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(setup.uid)) != 0 ||
                           ::setuid(static_cast<uid_t>(setup.uid)) != 0))
        ::_exit(126);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Until the child has exec'd or ended, bounded as the start of a program should be.
void WaitForExec(int started)
{
    // Nothing is ever written to this pipe. The read returns 0 when the last write end closes, at
    // the exec or the child's end, and the poll gives up after 30 seconds.
    pollfd p{started, POLLIN, 0};
    char none = 0;
    while (::poll(&p, 1, 30000) > 0 && ::read(started, &none, 1) > 0) {
    }
}

// Reads what is there; false at the end (or an error: a terminal whose program has ended).
bool ReadSome(int fd, std::string& into)
{
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

ChildEnv::ChildEnv()
{
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Split at the first equals sign, since a value may hold more: A=b=c gives the name A and
        // the value b=c.
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            m_vars[text.substr(0, equals)] = text.substr(equals + 1);
    }
}

ChildEnv::ChildEnv(const std::map<std::string, std::string>& extra) : ChildEnv()
{
    for (const auto& [name, value] : extra)
        m_vars[name] = value;
}

std::vector<std::string> ChildEnv::Entries() const
{
    std::vector<std::string> entries;
    for (const auto& [name, value] : m_vars)
        entries.push_back(name + "=" + value);
    return entries;
}

ChildProcess::ChildProcess(const ChildSetup& setup)
{
    if (setup.argv.empty())
        throw std::runtime_error("no program to start");
    // These copies own the text that argv and envp point into. They are built before the fork
    // because the child must not allocate memory between fork and exec.
    std::vector<std::string> args = setup.argv;
    std::vector<std::string> vars = setup.env.Entries();
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(vars);

    // The child's ends; -1 leaves the stream as the test's own.
    const CUniqueFd null = OpenOrThrow("/dev/null", O_RDWR);
    CUniqueFd inEnd, outEnd, errEnd;
    // Keeps the test's end of a new pipe in `mine` and returns the descriptor for the child. For
    // an inherited stream no pipe is made, so `theirs` stays empty and yields -1.
    auto childEnd = [&](ChildStream stream, CUniqueFd& mine, CUniqueFd& theirs, bool reads) {
        if (stream == ChildStream::pipe) {
            auto [readEnd, writeEnd] = Pipe();
            mine = std::move(reads ? writeEnd : readEnd);
            theirs = std::move(reads ? readEnd : writeEnd);
        }
        return stream == ChildStream::null ? null.get() : theirs.get();
    };
    const int stdinFd = childEnd(setup.in, m_in, inEnd, true);
    if (!setup.outFile.empty())
        outEnd = OpenOrThrow(setup.outFile, O_WRONLY | O_CREAT | O_APPEND);
    const int stdoutFd = setup.outFile.empty() ? childEnd(setup.out, m_out, outEnd, false) : outEnd.get();
    // Standard error shares the descriptor of standard output, so both append to one file or pipe.
    // When output is inherited (-1), it follows the test's own descriptor 1.
    const int stderrFd =
        setup.errToOut ? (stdoutFd >= 0 ? stdoutFd : STDOUT_FILENO) : childEnd(setup.err, m_err, errEnd, false);

    // Its write end goes with the exec: until the pipe closes, the child is still this program.
    auto [started, startedInChild] = Pipe();
    // forkpty has already put the terminal on the child's 0, 1 and 2, hence the three -1. With
    // columns at 0 no size is passed and the 24 rows are not set either.
    if (setup.onTerminal) {
        int master = -1;
        winsize size{.ws_row = 24, .ws_col = setup.columns, .ws_xpixel = 0, .ws_ypixel = 0};
        m_pid = ::forkpty(&master, nullptr, nullptr, setup.columns > 0 ? &size : nullptr);
        if (m_pid == 0)
            Exec(setup, argv, envp, -1, -1, -1);
        m_terminal = CUniqueFd(master);
        // Not into children started later: their copy would keep the terminal open after this one ends.
        if (m_pid > 0)
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
    } else {
        m_pid = ::fork();
        if (m_pid == 0)
            Exec(setup, argv, envp, stdinFd, stdoutFd, stderrFd);
    }
    if (m_pid < 0)
        throw std::runtime_error("cannot start " + setup.argv[0]);
    if (setup.ownGroup)
        ::setpgid(m_pid, m_pid);  // also here: a signal to the group may come before the child runs
    // The parent's own write end must go first: while it is open, the read in WaitForExec cannot
    // see the end, and each start would last the full 30 seconds.
    startedInChild = CUniqueFd();
    WaitForExec(started.get());
    // Wakes a wait the moment the child ends; without it the waits look every few ms.
    m_pidFd = CUniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
}

ChildProcess::~ChildProcess() { Terminate(); }

bool ChildProcess::Reap(bool block) const
{
    int status = 0;
    pid_t got;
    while ((got = ::wait4(m_pid, &status, block ? 0 : WNOHANG, &m_usage)) < 0 && errno == EINTR) {
    }
    // wait4 returns 0 while the child still runs (WNOHANG) and -1 on an error; neither touches the
    // stored status.
    if (got != m_pid)
        return false;
    // One number holds both endings: exit 3 is stored as 3, an end by SIGTERM (15) as -15.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    m_dumpedCore = WIFSIGNALED(status) && WCOREDUMP(status);
    return true;
}

// The order matters: wait4 on a pid of -1 would take any child of the test, and a child reaped
// once must not be waited for again. The members Reap fills are mutable so that this can stay
// const.
bool ChildProcess::Running() const { return m_pid > 0 && !m_status && !Reap(false); }

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    // The child is checked before the time, so a limit of 0 still notices one that has ended.
    while (Running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            break;
        // Each poll lasts at most a second: a limit of 2500 ms is waited as 1000, 1000 and about
        // 500, with Running asked in between.
        if (m_pidFd.valid()) {
            pollfd p{m_pidFd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        }
    }
    return m_status;
}

int ChildProcess::Wait()
{
    if (Running())
        Reap(true);
    return m_status.value_or(-1);
}

void ChildProcess::Signal(int signal) const
{
    if (Running())
        ::kill(m_pid, signal);
}

void ChildProcess::SignalGroup(int signal) const
{
    // A negative pid addresses the group with that number, which is the child's own only when it
    // was started with ownGroup.
    if (Running())
        ::kill(-m_pid, signal);
}

void ChildProcess::Terminate()
{
    if (!Running())
        return;
    ::kill(m_pid, SIGTERM);
    // This tests whether there is a status, not its value, so an exit with 0 counts as ended.
    // SIGKILL cannot be caught, which is why the Reap after it may block.
    if (!WaitForExit(std::chrono::seconds(5))) {
        ::kill(m_pid, SIGKILL);
        Reap(true);
    }
}

void ChildProcess::Write(const std::string& text) const
{
    // A program that has already ended (refused before it read its input) closed the pipe:
    // the write then fails with EPIPE, and the SIGPIPE it raises must not end the test.
    sigset_t pipe;
    sigset_t before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const int fd = m_in.valid() ? m_in.get() : m_terminal.get();
    bool broken = false;
    // write may take only part of the text, so the loop goes on from what is done.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        broken = n < 0 && errno == EPIPE;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // A zero timeout: sigtimedwait takes a pending signal or returns at once. A caller that had
    // SIGPIPE blocked already keeps it pending.
    const timespec now{};
    if (broken && !sigismember(&before, SIGPIPE))
        ::sigtimedwait(&pipe, nullptr, &now);  // the pending SIGPIPE, taken here
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ChildOutput ChildProcess::Collect(std::chrono::milliseconds idleLimit,
                                  const std::function<bool(const ChildOutput& sofar)>& watch)
{
    ChildOutput got;
    CUniqueFd& output = m_out.valid() ? m_out : m_terminal;
    // poll skips negative descriptors, so a stream that is not captured, or has closed, stays in
    // the array as -1. With both at -1 the loop ends.
    pollfd fds[2] = {{output.get(), POLLIN, 0}, {m_err.get(), POLLIN, 0}};
    std::string* into[2] = {&got.out, &got.err};
    CUniqueFd* owner[2] = {&output, &m_err};
    bool watching = static_cast<bool>(watch);
    auto lastNews = Clock::now();
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastNews);
        if (idle >= idleLimit)
            break;
        // Without a watch the poll sleeps for all that is left: a limit of 60 s after 15 s of
        // silence gives 45 s.
        const auto wait = watching ? std::chrono::milliseconds(100) : idleLimit - idle;
        const int ready = ::poll(fds, 2, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too, because output may still be waiting in the pipe; only a read
            // that yields nothing closes the stream.
            if (ready > 0 && fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                lastNews = Clock::now();
                if (!ReadSome(fds[i].fd, *into[i])) {
                    *owner[i] = CUniqueFd();
                    fds[i].fd = -1;
                }
            }
        }
        if (watching && watch(got)) {
            watching = false;
            lastNews = Clock::now();  // what the watch did took its time
        }
    }
    return got;
}

CommandResult RunCommand(const std::vector<std::string>& argv) { return RunCommand(ChildSetup{.argv = argv}); }

CommandResult RunCommand(ChildSetup setup, std::chrono::milliseconds limit)
{
    setup.out = ChildStream::pipe;
    ChildProcess child(setup);
    CommandResult result;
    // The limit bounds each silence in the output here, and then, counted anew, the wait for the
    // exit.
    result.output = child.Collect(limit).out;
    const std::optional<int> status = child.WaitForExit(limit);
    result.status = status && *status >= 0 ? *status : -1;
    return result;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    for (;;) {
        // Asked before the clock is read, so the condition is tried at least once, and once more
        // after the last sleep.
        if (condition())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
