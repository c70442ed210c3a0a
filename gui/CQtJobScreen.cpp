/*
 * Carries a job's screen calls from its worker thread to the window thread. Boxes and progress
 * windows are made, changed and destroyed inside CQtJobThread::OnWindowThread, which blocks the
 * job until the call has run, so the lambdas may capture locals by reference. What it throws comes
 * back to the job.
 */
#include "gui/CQtJobScreen.h"

#include "gui/CQtJobThread.h"
#include "gui/CProgressPopup.h"

namespace {

// A progress window of the screen, driven from the job's thread.
class CJobProgress final : public CProgressSink {
public:
    CJobProgress(CQtJobThread& job, std::unique_ptr<CProgressSink> progress)
        : m_job(job), m_progress(std::move(progress))
    {
    }
    ~CJobProgress() override
    {
        // Not sent through Forward, so the window also goes after an interrupt. The job's pointer
        // is cleared first, or WaitOnScreen could use a destroyed popup.
        m_job.OnWindowThread([this] {
            m_job.SetProgress(nullptr);
            m_progress.reset();
        });
    }
    CJobProgress(const CJobProgress&) = delete;
    CJobProgress& operator=(const CJobProgress&) = delete;

    void SetBarRange(int lower, int upper, int step) override
    {
        Forward([&] { m_progress->SetBarRange(lower, upper, step); });
    }
    void SetMessage(const std::string& text) override
    {
        Forward([&] { m_progress->SetMessage(text); });
    }
    void SetTable(const std::string& table) override
    {
        Forward([&] { m_progress->SetTable(table); });
    }
    int Step() override
    {
        // Stays 0 when an interrupt makes Forward skip the call.
        int previous = 0;
        Forward([&] { previous = m_progress->Step(); });
        return previous;
    }
    void PumpMessages(bool escInterrupts) override
    {
        Forward([&] { m_progress->PumpMessages(escInterrupts); });
    }
    bool DestroyWindow() override
    {
        bool destroyed = false;
        m_job.OnWindowThread([&] {
            m_job.SetProgress(nullptr);
            destroyed = m_progress->DestroyWindow();
        });
        return destroyed;
    }

private:
    // Left undone once the job was interrupted: it is only ending.
    template <typename Call>
    void Forward(const Call& call)
    {
        // The flag is tested on the window thread, where Interrupt sets it, so an interrupt that
        // came while this request was queued still counts.
        m_job.OnWindowThread([&] {
            if (!m_job.Interrupted())
                call();
        });
    }

    CQtJobThread& m_job;
    std::unique_ptr<CProgressSink> m_progress;
};

}  // namespace

void CQtJobScreen::MessageBox(const std::string& text)
{
    m_job.OnWindowThread([&] {
        if (!m_job.Interrupted())
            m_screen.MessageBox(text);
    });
}

std::unique_ptr<CProgressSink> CQtJobScreen::CreateProgress(const std::string& title)
{
    std::unique_ptr<CProgressSink> progress;
    m_job.OnWindowThread([&] {
        progress = m_screen.CreateProgress(title);
        // The desktop's own window: its interrupt stops the job, and it shows the job's waits.
        if (auto* popup = dynamic_cast<CProgressPopup*>(progress.get())) {
            popup->SetInterruptAction([this] { m_job.Interrupt(); });
            // For any other sink the pointer stays null, and a long server wait may bring up the
            // window thread's own window.
            m_job.SetProgress(popup);
        }
    });
    return std::make_unique<CJobProgress>(m_job, std::move(progress));
}

// Only stores the name under the mutex, without waiting for the window thread.
void CQtJobScreen::SetTable(const std::string& table) { m_job.SetTable(table); }
