#pragma once
#include "support/UserInterface.h"

class CTerminalProgress;

// How much the tool shows besides its errors.
struct ScreenOptions {
    bool trace = false;  // the diagnostic traces on standard error
    bool quiet = false;  // no progress and no line of success
};

// The screen of the command-line tool: a box becomes lines on standard error in the same
// words; the progress window becomes a bar on a terminal, plain lines otherwise. A Ctrl-C
// noted by CInterruptWatch ends the run where the progress window would see an interrupt:
// between tables. Traces show only when asked for.
class CTerminalInterface final : public CUserInterface {
public:
    explicit CTerminalInterface(ScreenOptions options);
    ~CTerminalInterface() override;
    CTerminalInterface(const CTerminalInterface&) = delete;
    CTerminalInterface& operator=(const CTerminalInterface&) = delete;

    void MessageBox(const std::string& text) override;
    std::unique_ptr<CProgressSink> CreateProgress(const std::string& title) override;
    void Trace(const std::string& text) override;

    // The bar now on the terminal line, if any (a box first ends that line).
    CTerminalProgress* m_bar = nullptr;

private:
    ScreenOptions m_options;
    CUserInterfaceScope m_scope;
};
