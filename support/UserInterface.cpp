/*
 * Sends message boxes to the interface currently installed, held in one process-wide pointer that
 * starts at a fallback writing to standard error. CUserInterfaceScope swaps that pointer and puts
 * the old one back, so nested scopes must end in reverse order of creation, and an installed
 * interface must outlive its scope.
 */
#include "support/UserInterface.h"

#include "support/CUniqueFd.h"
#include "support/Diagnostics.h"
#include "support/TextCodec.h"

#include <fcntl.h>

#include <cstdio>

namespace {

// Gives callers a real object to drive where there is no window, which keeps CreateProgress from
// returning null.
class CNullProgress final : public CProgressSink {
public:
    void SetBarRange(int, int, int) override {}
    void SetMessage(const std::string&) override {}
    int Step() override { return 0; }
    void PumpMessages(bool) override {}
    bool DestroyWindow() override { return false; }
};

// Without a screen, a box becomes a line on standard error.
class CStderrInterface final : public CUserInterface {
public:
    void MessageBox(const std::string& text) override
    {
        std::string line = GbkForTerminal(text);
        // An empty text still prints a line.
        if (line.empty() || line.back() != '\n')
            line += '\n';
        std::fputs(line.c_str(), stderr);
    }
    std::unique_ptr<CProgressSink> CreateProgress(const std::string&) override
    {
        return std::make_unique<CNullProgress>();
    }
};

CStderrInterface g_stderrInterface;
// The application's screen, like the framework's one application object.
CUserInterface* g_current = &g_stderrInterface;

}  // namespace

void CUserInterface::Trace(const std::string& text)
{
    // Opening /dev/tty reaches the terminal even when standard output and error are redirected.
    const CUniqueFd terminal(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (terminal.valid())
        WriteAll(terminal.get(), GbkForTerminal(text));
}

CUserInterface& AppUserInterface() { return *g_current; }

void AfxMessageBox(const std::string& text) { g_current->MessageBox(text); }

// The initialiser saves the old pointer before the body replaces it.
CUserInterfaceScope::CUserInterfaceScope(CUserInterface& ui) : m_previous(g_current) { g_current = &ui; }

CUserInterfaceScope::~CUserInterfaceScope() { g_current = m_previous; }
