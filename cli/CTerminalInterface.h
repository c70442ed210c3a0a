#pragma once
#include "support/UserInterface.h"

// The screen of the command-line tool: a box becomes lines on standard error in the same
// words; the progress window becomes a bar on a terminal, plain lines otherwise. Ctrl-C
// is noted and acted on where the progress window would see an interrupt: between tables.
class CTerminalInterface final : public CUserInterface {
public:
    CTerminalInterface();
    ~CTerminalInterface() override;
    CTerminalInterface(const CTerminalInterface&) = delete;
    CTerminalInterface& operator=(const CTerminalInterface&) = delete;

    void MessageBox(const std::string& text) override;
    std::unique_ptr<CProgressSink> CreateProgress(const std::string& title, bool smoothBar) override;

    // Whether Ctrl-C was pressed since the interface was put in place.
    static bool InterruptRequested();

private:
    CUserInterfaceScope m_scope;
};
