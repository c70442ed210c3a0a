#pragma once
#include "support/UserInterface.h"

class CTerminalProgress;

// The screen of the command-line tool: a box becomes lines on standard error in the same
// words; the progress window becomes a bar on a terminal, plain lines otherwise. A Ctrl-C
// noted by CInterruptWatch ends the run where the progress window would see an interrupt:
// between tables.
class CTerminalInterface final : public CUserInterface {
public:
    CTerminalInterface();
    ~CTerminalInterface() override;
    CTerminalInterface(const CTerminalInterface&) = delete;
    CTerminalInterface& operator=(const CTerminalInterface&) = delete;

    void MessageBox(const std::string& text) override;
    std::unique_ptr<CProgressSink> CreateProgress(const std::string& title) override;

    // The bar now on the terminal line, if any (a box first ends that line).
    CTerminalProgress* m_bar = nullptr;

private:
    CUserInterfaceScope m_scope;
};
