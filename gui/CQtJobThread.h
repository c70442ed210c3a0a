#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class CProgressPopup;
class CQtWaitFilter;
class QThread;

// Runs a job of the core on a thread of its own while the calling thread, the window thread,
// keeps the screen alive. The window thread carries out what the job asks of the screen
// (OnWindowThread), one call at a time while the job waits for it. When the job has asked
// nothing for a moment (a statement waiting for a lock, a slow connect) the window thread
// paints the windows, says in the progress window that the job waits for the server, and
// takes no input but that window's interrupt (CQtWaitFilter). A job that shows no progress
// window meanwhile (the migration) gets one of the window thread's own once a call to the
// server has run for a second. The job's code runs on its own thread alone and the window
// thread never calls into it, so nothing done on the screen can re-enter a job while its
// transaction is open.
class CQtJobThread {
public:
    // How long the job may be silent before the window thread turns to the screen.
    static constexpr int kMomentMs = 300;
    // How long a call to the server runs before a job without a progress window gets one.
    static constexpr std::chrono::milliseconds kServerWaitShown{1000};

    // What the window thread is told of the work it keeps the screen for.
    struct Work {
        // Ends the job's work early (cancels its statements); run when the user interrupts.
        std::function<void()> stop;
        // How long the call to the server that has run longest has been running; none: the
        // job's own progress windows only.
        std::function<std::chrono::steady_clock::duration()> serverWait;
        // The title (GBK) and owner of the window shown while the job waits without one of
        // its own.
        std::string title;
        QWidget* owner = nullptr;
    };

    explicit CQtJobThread(Work work);
    ~CQtJobThread();
    CQtJobThread(const CQtJobThread&) = delete;
    CQtJobThread& operator=(const CQtJobThread&) = delete;

    // Runs `job` with the application's screen carried over to the window thread (CQtJobScreen)
    // and returns when it has ended; what the job throws is thrown here.
    void Run(const std::function<void()>& job);

    // From any thread: runs `call` on the window thread and returns when it has run (what
    // it throws is thrown here). On the window thread itself it runs at once.
    void OnWindowThread(const std::function<void()>& call);

    // From any thread: the table the job works on, named while it waits without a window.
    void SetTable(const std::string& table);

    // From any thread: whether the user has interrupted the work.
    bool Interrupted() const { return m_interrupted; }

    // Window thread only, from here on.

    // The progress window the job shows now, or null.
    void SetProgress(CProgressPopup* progress) { m_progress = progress; }
    // Widgets that take the mouse and their activation keys while the job waits (the main
    // dialog's 退出).
    void KeepReachable(QWidget* widget) { m_reachable.push_back(widget); }
    // Stops the job's work and closes the dialogs and boxes that are open; what the job asks
    // of the screen afterwards is left undone, except closing its progress window. The
    // program is to end when Run returns.
    void Interrupt();

private:
    struct Request {
        const std::function<void()>& call;
        bool done = false;
        std::exception_ptr failure;
    };

    void Serve();
    void CarryOut(std::unique_lock<std::mutex>& lock);
    void WaitOnScreen();
    // While the job waits without a window of its own: one, once the server keeps it long.
    void ShowOwnWindowWhenLong(CQtWaitFilter& filter);
    // The progress window that shows the wait now: the job's, or the window thread's own.
    CProgressPopup* WaitingWindow() const;
    bool RequestOrEnd();
    std::string Table();
    void WakeWindowThread() const;

    const Work m_work;
    QThread* const m_windowThread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Request* m_request = nullptr;  // under m_mutex
    bool m_finished = false;       // under m_mutex
    std::string m_table;           // under m_mutex
    CProgressPopup* m_progress = nullptr;
    std::unique_ptr<CProgressPopup> m_ownWindow;
    std::string m_ownWindowTable;  // the table it names
    std::vector<QPointer<QWidget>> m_reachable;
    std::atomic<bool> m_interrupted = false;
};
