#include "gui/CQtJobThread.h"

#include "gui/CQtJobScreen.h"
#include "gui/CQtWaitFilter.h"
#include "gui/CProgressPopup.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>

#include <thread>

namespace {
// How often the window thread looks whether a job without a window waits long.
constexpr int kWaitCheckMs = 100;
}  // namespace

CQtJobThread::CQtJobThread(Work work) : m_work(std::move(work)), m_windowThread(QThread::currentThread()) {}

CQtJobThread::~CQtJobThread() = default;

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

void CQtJobThread::SetTable(const std::string& table)
{
    const std::lock_guard lock(m_mutex);
    m_table = table;
}

std::string CQtJobThread::Table()
{
    const std::lock_guard lock(m_mutex);
    return m_table;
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

CProgressPopup* CQtJobThread::WaitingWindow() const { return m_progress != nullptr ? m_progress : m_ownWindow.get(); }

// Until the job asks for something or ends: the windows are painted, and only the
// progress window takes input. The job wakes this thread's event loop when it asks.
void CQtJobThread::WaitOnScreen()
{
    CQtWaitFilter filter(
        WaitingWindow() != nullptr ? WaitingWindow()->GetWindow() : nullptr,
        [this] {
            if (WaitingWindow() != nullptr)
                Interrupt();
        },
        m_reachable);
    if (m_progress != nullptr)
        m_progress->ShowWaiting(true);
    QTimer check;
    if (m_progress == nullptr && m_work.serverWait) {
        QObject::connect(&check, &QTimer::timeout, [&] { ShowOwnWindowWhenLong(filter); });
        check.start(kWaitCheckMs);
    }
    while (!RequestOrEnd())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    check.stop();
    if (m_progress != nullptr)
        m_progress->ShowWaiting(false);
    // The job goes on with its own screen: its box, its progress window, or its end.
    m_ownWindow.reset();
}

void CQtJobThread::ShowOwnWindowWhenLong(CQtWaitFilter& filter)
{
    if (m_interrupted)
        return;
    const std::string table = Table();
    if (m_ownWindow) {
        if (table != m_ownWindowTable) {
            m_ownWindowTable = table;
            m_ownWindow->SetTable(table);
            m_ownWindow->ShowWaiting(true);
        }
        return;
    }
    if (m_work.serverWait() < kServerWaitShown)
        return;
    m_ownWindow = std::make_unique<CProgressPopup>(m_work.owner, m_work.title);
    m_ownWindow->SetInterruptAction([this] { Interrupt(); });
    m_ownWindowTable = table;
    m_ownWindow->SetTable(table);
    m_ownWindow->ShowWaiting(true);
    filter.SetProgressWindow(m_ownWindow->GetWindow());
}

void CQtJobThread::WakeWindowThread() const
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(m_windowThread))
        dispatcher->wakeUp();
}

void CQtJobThread::Interrupt()
{
    if (m_interrupted)
        return;
    m_interrupted = true;
    if (CProgressPopup* window = WaitingWindow())
        window->MarkInterrupted();
    if (m_work.stop)
        m_work.stop();
    // The job may be waiting for a box to be acknowledged, or for a dialog opened between
    // its steps to close: nothing of them is wanted any more.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
}
