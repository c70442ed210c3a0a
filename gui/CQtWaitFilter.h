#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

// While it lives, the application takes input only as a modal progress window would: mouse
// input reaches that window (its interrupt button), Escape pressed anywhere runs `onEscape`,
// and every other key press, click, wheel turn, shortcut and context menu is dropped, like
// input to the windows a modal window blocks. Widgets named reachable (the main dialog's
// 退出) take the mouse and their activation keys too, and a modal dialog or box opened
// meanwhile takes its input as usual. Painting, exposing, moving and resizing go on, and so
// does a close request.
class CQtWaitFilter final : public QObject {
public:
    // Without a progress window, mouse input is dropped everywhere but in reachable widgets.
    CQtWaitFilter(QWidget* progressWindow, std::function<void()> onEscape,
                  std::vector<QPointer<QWidget>> reachable = {});
    ~CQtWaitFilter() override;
    CQtWaitFilter(const CQtWaitFilter&) = delete;
    CQtWaitFilter& operator=(const CQtWaitFilter&) = delete;

    // The progress window shown since.
    void SetProgressWindow(QWidget* progressWindow) { m_progressWindow = progressWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InProgressWindow(QObject* watched) const;
    // The widget itself is reachable (or inside one), or, for input the window system
    // delivers to a whole window first, that window holds a reachable widget.
    bool Reachable(QObject* watched) const;
    bool TakesMouse(QObject* watched) const { return InProgressWindow(watched) || Reachable(watched); }
    bool KeyForReachable(QObject* watched, QEvent* event) const;

    QPointer<QWidget> m_progressWindow;
    std::function<void()> m_onEscape;
    std::vector<QPointer<QWidget>> m_reachable;
};
