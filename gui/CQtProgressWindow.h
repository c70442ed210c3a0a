#pragma once
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

// The progress window on the screen: a message area, a bar and an interrupt button in an
// always-on-top window that never takes the activation. CProgressPopup drives it.
class CQtProgressWindow final : public QWidget {
public:
    CQtProgressWindow(QWidget* owner, const QString& title, const QString& buttonCaption);
    ~CQtProgressWindow() override;

    // Sizes the message area for `lines` lines and `width` pixels, the button and the bar
    // beside it, and the client area around them with margins of 10.
    void LayoutControls(int lines, int width);

    // Shows the window over its owner without activating it, at the place it was moved to
    // (the corner of its frame), and returns once its inside is on the screen. The work that
    // follows may block the event loop for long: the window must not wait for it to be painted.
    void ShowAndPaint();

    // Paints what changed now instead of at the next pass of the event loop.
    void PaintNow();

    QLabel& Text() { return m_text; }
    QProgressBar& Bar() { return m_bar; }
    QPushButton& InterruptButton() { return m_interruptButton; }

protected:
    bool event(QEvent* event) override;

private:
    void WaitUntilExposed();
    // Qt blocks every window whose owner a modal dialog or box blocks; made transient for the
    // modal window while it is shown, this one counts as inside it and keeps its input, as
    // the progress window does where a box disables only its owner window.
    void StayAboveModalWindow();
    void BackToOwner();

    QPointer<QWidget> m_owner;
    QFont m_font;  // outlives the controls below
    QLabel m_text;
    QProgressBar m_bar;
    QPushButton m_interruptButton;
};
