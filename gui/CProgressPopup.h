#pragma once
#include "support/UserInterface.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CQtProgressWindow;

// A small always-on-top window that shows the progress of work: a message of up to four
// lines, a bar with the percentage in the caption, and an interrupt button that ends the
// process (or stops the work, when its owner says so). It never takes the activation, and it
// comes back where it was last shown ([Settings] X, Y of the application profile) when the
// whole window fits on a screen there.
class CProgressPopup final : public CProgressSink {
public:
    // Shown at once, with a smooth bar. Without an owner it has none; texts are GBK.
    CProgressPopup(QWidget* owner, std::string title);
    ~CProgressPopup() override;
    CProgressPopup(const CProgressPopup&) = delete;
    CProgressPopup& operator=(const CProgressPopup&) = delete;

    void SetBarRange(int lower, int upper, int step) override;
    // The first 511 bytes of the text; "\n" starts a line.
    void SetMessage(const std::string& text) override;
    // The table named while the work waits for the server.
    void SetTable(const std::string& table) override;
    // Advances by the step; returns the bar's previous position.
    int Step() override;
    // Moves the bar and puts the percentage in the caption; returns the bar's previous position.
    int SetBarPos(int pos);
    // Handles the events already waiting, never waits. With escInterrupts, an Escape key
    // press among them ends the process with status 0.
    void PumpMessages(bool escInterrupts) override;
    // Saves the position (unless interrupted), then closes the window; false when there was none.
    bool DestroyWindow() override;

    // Adds to the message, or takes away again, a line that says the work waits for the
    // server, naming the table when there is one.
    void ShowWaiting(bool waiting);

    // What the interrupt button and Escape while pumping do instead of OnInterrupt.
    void SetInterruptAction(std::function<void()> action) { m_onInterrupt = std::move(action); }
    // Interrupted: the window is left without saving its position.
    void MarkInterrupted() { m_interrupted = true; }

    // The window, or null when it was never made or is destroyed.
    QWidget* GetWindow() const;

    // Ends the process at once with status 0: nothing is saved, no work goes on.
    [[noreturn]] static void OnInterrupt();

private:
    bool CreatePopup(QWidget* owner);
    void Interrupt();
    void ShowText(const std::string& text);
    // The size of the window with the frame it will have, before it has one.
    QSize FrameSize() const;
    void ShowNoActivate();
    void RestorePosition();
    void SavePosition();
    void CenterWindow();

    int m_pos = 0;
    int m_lastPercent = 0;
    int m_step = 1;
    int m_upper = 100;
    int m_lower = 0;
    const int m_textLines = 4;
    std::string m_title;
    std::string m_message;
    std::string m_table;
    bool m_interrupted = false;
    std::function<void()> m_onInterrupt = [] { OnInterrupt(); };
    QPointer<QWidget> m_owner;
    std::unique_ptr<CQtProgressWindow> m_window;
};
