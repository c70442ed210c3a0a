/*
 * Runs a job on a worker thread while the calling thread serves it until it ends. OnWindowThread
 * publishes a request through m_request, Serve finds it, and CarryOut runs it and wakes the asker.
 * Serve waits on the condition variable at first and in the Qt event loop after a silent moment,
 * so a request or the job's end needs both a notification and a dispatcher wake-up.
 */
#include "gui/CQtJobThread.h"

#include "gui/CQtJobScreen.h"
#include "gui/CQtWaitFilter.h"
#include "gui/CProgressPopup.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <thread>

CQtJobThread::CQtJobThread(std::function<void()> stopWork)
    : m_stopWork(std::move(stopWork)), m_windowThread(QThread::currentThread())
{
}

void CQtJobThread::Run(const std::function<void()>& job)
{
    CQtJobScreen screen(*this, AppUserInterface());
    const CUserInterfaceScope scope(screen);
    {
        // Cleared before the worker starts, or a second Run would take the end of the first for
        // its own.
        const std::lock_guard lock(m_mutex);
        m_finished = false;
    }
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            // An exception leaving a thread's function would terminate the program. It is kept
            // here and read only after join, when the worker can no longer write it.
            failure = std::current_exception();
        }
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
        WakeWindowThread();
    });
    Serve();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void CQtJobThread::OnWindowThread(const std::function<void()>& call)
{
    // Queuing from this thread would deadlock, since it would wait for itself to serve the
    // request.
    if (QThread::currentThread() == m_windowThread) {
        call();
        return;
    }
    // Lives on the asker's stack; the wait for done keeps it alive while the window thread uses
    // it.
    Request request{call, false, {}};
    std::unique_lock lock(m_mutex);
    // Another thread of the job may be asking already.
    m_changed.wait(lock, [this] { return m_request == nullptr; });
    m_request = &request;
    m_changed.notify_all();
    WakeWindowThread();
    m_changed.wait(lock, [&request] { return request.done; });
    if (request.failure)
        std::rethrow_exception(request.failure);
}

void CQtJobThread::Serve()
{
    std::unique_lock lock(m_mutex);
    while (!m_finished) {
        if (m_request != nullptr) {
            CarryOut(lock);
            continue;
        }
        // A moment first: most calls to the server end within it, and the screen then
        // sees nothing of the wait.
        if (m_changed.wait_for(lock, std::chrono::milliseconds(kMomentMs),
                               [this] { return m_request != nullptr || m_finished; }))
            continue;
        lock.unlock();
        WaitOnScreen();
        lock.lock();
    }
}

void CQtJobThread::CarryOut(std::unique_lock<std::mutex>& lock)
{
    Request& request = *m_request;
    // The mutex is free during the call, but m_request stays set, so other askers remain in their
    // first wait.
    lock.unlock();
    try {
        request.call();
    } catch (...) {
        request.failure = std::current_exception();
    }
    lock.lock();
    m_request = nullptr;
    request.done = true;
    // Wakes all waiters, because one waits for its result and others for the free slot. Once the
    // lock is released the request may be gone.
    m_changed.notify_all();
}

bool CQtJobThread::RequestOrEnd()
{
    const std::lock_guard lock(m_mutex);
    return m_request != nullptr || m_finished;
}

// Until the job asks for something or ends: the windows are painted, and only the
// progress window takes input. The job wakes this thread's event loop when it asks.
void CQtJobThread::WaitOnScreen()
{
    const CQtWaitFilter filter(m_progress != nullptr ? m_progress->GetWindow() : nullptr, [this] {
        if (m_progress != nullptr)
            Interrupt();
    });
    if (m_progress != nullptr)
        m_progress->ShowWaiting(true);
    // Other events end a pass too, so the state is checked again after each one.
    while (!RequestOrEnd())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (m_progress != nullptr)
        m_progress->ShowWaiting(false);
}

void CQtJobThread::WakeWindowThread() const
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(m_windowThread))
        dispatcher->wakeUp();
}

void CQtJobThread::Interrupt()
{
    // The flag is never cleared, so the work is stopped once in this object's life, and a further
    // Run starts out interrupted.
    if (m_interrupted)
        return;
    m_interrupted = true;
    if (m_progress != nullptr)
        m_progress->MarkInterrupted();
    if (m_stopWork)
        m_stopWork();
}
