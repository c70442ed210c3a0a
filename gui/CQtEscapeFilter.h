#pragma once
#include <QObject>

#include <functional>

// While it lives, an Escape key press anywhere in the application runs `onEscape` before
// any window sees it, as long as the event loop that made it is the one dispatching. In a
// loop started meanwhile (a dialog or a menu opened from a window) Escape does what it does
// there.
class CQtEscapeFilter final : public QObject {
public:
    explicit CQtEscapeFilter(std::function<void()> onEscape);
    ~CQtEscapeFilter() override;
    CQtEscapeFilter(const CQtEscapeFilter&) = delete;
    CQtEscapeFilter& operator=(const CQtEscapeFilter&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onEscape;
    int m_loopLevel;  // the event loop level it was made at
};
