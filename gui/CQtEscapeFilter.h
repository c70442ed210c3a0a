#pragma once
#include <QObject>

#include <functional>

// While it lives, an Escape key press anywhere in the application runs `onEscape` before
// any window sees it.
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
};
