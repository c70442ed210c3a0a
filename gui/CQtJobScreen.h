#pragma once
#include "support/UserInterface.h"

class CQtJobThread;

// The screen a job sees while it runs on a thread of its own (CQtJobThread): every box and
// every change of its progress window is carried out on the window thread by the screen
// that was in place, while the job waits. After an interrupt no box is shown and the
// progress window only closes.
class CQtJobScreen final : public CUserInterface {
public:
    CQtJobScreen(CQtJobThread& job, CUserInterface& screen) : m_job(job), m_screen(screen) {}

    void MessageBox(const std::string& text) override;
    std::unique_ptr<CProgressSink> CreateProgress(const std::string& title) override;
    void SetTable(const std::string& table) override;

private:
    CQtJobThread& m_job;
    CUserInterface& m_screen;
};
