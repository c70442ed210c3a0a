#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// While it lives, the application takes input only as a modal progress window would: mouse
// input reaches that window (its interrupt button), Escape pressed anywhere runs `onEscape`,
// and every other key press, click, wheel turn, shortcut and context menu is dropped, like
// input to the windows a modal window blocks. Painting, exposing, moving and resizing go on,
// and so does a close request (the main dialog only remembers it while a command runs).
class CQtWaitFilter final : public QObject {
public:
    // Without a progress window, mouse input is dropped everywhere.
    CQtWaitFilter(QWidget* progressWindow, std::function<void()> onEscape);
    ~CQtWaitFilter() override;
    CQtWaitFilter(const CQtWaitFilter&) = delete;
    CQtWaitFilter& operator=(const CQtWaitFilter&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InProgressWindow(QObject* watched) const;

    QPointer<QWidget> m_progressWindow;
    std::function<void()> m_onEscape;
};
