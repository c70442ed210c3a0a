#pragma once
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

class CProgressPopup;
class QThread;

// Runs a job of the core on a thread of its own while the calling thread, the window thread,
// keeps the screen alive. The window thread carries out what the job asks of the screen
// (OnWindowThread), one call at a time while the job waits for it. When the job has asked
// nothing for a moment (a statement waiting for a lock, a slow connect) the window thread
// paints the windows, says in the progress window that the job waits for the server, and
// takes no input but that window's interrupt (CQtWaitFilter). The job's code runs on its
// own thread alone and the window thread never calls into it, so nothing done on the
// screen can re-enter a job while its transaction is open.
class CQtJobThread {
public:
    // How long the job may be silent before the window thread turns to the screen.
    static constexpr int kMomentMs = 300;

    // `stopWork` ends the job's work early (cancels its statements); the window thread runs
    // it when the user interrupts.
    explicit CQtJobThread(std::function<void()> stopWork);
    CQtJobThread(const CQtJobThread&) = delete;
    CQtJobThread& operator=(const CQtJobThread&) = delete;

    // Runs `job` with the application's screen carried over to the window thread (CQtJobScreen)
    // and returns when it has ended; what the job throws is thrown here.
    void Run(const std::function<void()>& job);

    // From any thread: runs `call` on the window thread and returns when it has run (what
    // it throws is thrown here). On the window thread itself it runs at once.
    void OnWindowThread(const std::function<void()>& call);

    // Window thread only, from here on.

    // The progress window the job shows now, or null.
    void SetProgress(CProgressPopup* progress) { m_progress = progress; }
    // Stops the job's work; what it asks of the screen afterwards is left undone, except
    // closing its progress window. The program is to end when Run returns.
    void Interrupt();
    bool Interrupted() const { return m_interrupted; }

private:
    struct Request {
        const std::function<void()>& call;
        bool done = false;
        std::exception_ptr failure;
    };

    void Serve();
    void CarryOut(std::unique_lock<std::mutex>& lock);
    void WaitOnScreen();
    bool RequestOrEnd();
    void WakeWindowThread() const;

    const std::function<void()> m_stopWork;
    QThread* const m_windowThread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Request* m_request = nullptr;  // under m_mutex
    bool m_finished = false;       // under m_mutex
    CProgressPopup* m_progress = nullptr;
    bool m_interrupted = false;
};
