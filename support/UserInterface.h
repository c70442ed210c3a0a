#pragma once
#include <memory>
#include <string>

// The progress window as the core sees it. Texts are GBK.
class CProgressSink {
public:
    virtual ~CProgressSink() = default;
    virtual void SetBarRange(int lower, int upper, int step) = 0;
    virtual void SetMessage(const std::string& text) = 0;
    // The table the work that follows is on; a screen may name it while that work waits.
    virtual void SetTable(const std::string& /*table*/) {}
    virtual int Step() = 0;
    // Dispatches what is waiting; with escInterrupts, an ESC (or Ctrl-C on a terminal) ends the run.
    virtual void PumpMessages(bool escInterrupts) = 0;
    virtual bool DestroyWindow() = 0;
};

// How the core reaches the screen: a message box with an OK button, and the progress window.
// The desktop program, the command-line tool and the tests each put their own in place.
class CUserInterface {
public:
    virtual ~CUserInterface() = default;
    // Shows a GBK text and returns when the user has acknowledged it.
    virtual void MessageBox(const std::string& text) = 0;
    // A shown progress window with that title; never null.
    virtual std::unique_ptr<CProgressSink> CreateProgress(const std::string& title) = 0;
    // The table the work that follows is on, where it shows no progress window of its own
    // (the migration); a screen may name it while that work waits for the server.
    virtual void SetTable(const std::string& /*table*/) {}
    // Shows a diagnostic trace (GBK, as written) on the process's console: by default the
    // controlling terminal, or nowhere when there is none. May be called from any thread.
    virtual void Trace(const std::string& text);
};

// The interface in place for this process: the one installed last, or a plain one that
// writes boxes to standard error.
CUserInterface& AppUserInterface();

// The application's message box: a plain box with an OK button.
void AfxMessageBox(const std::string& text);

// Installs an interface for the lifetime of this object and restores the previous one after.
class CUserInterfaceScope {
public:
    explicit CUserInterfaceScope(CUserInterface& ui);
    ~CUserInterfaceScope();
    CUserInterfaceScope(const CUserInterfaceScope&) = delete;
    CUserInterfaceScope& operator=(const CUserInterfaceScope&) = delete;

private:
    CUserInterface* m_previous;
};
