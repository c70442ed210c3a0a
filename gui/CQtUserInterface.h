#pragma once
#include "support/UserInterface.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// The screen of the desktop program: message boxes and the progress window in Qt.
class CQtUserInterface final : public CUserInterface {
public:
    // How a box is shown; tests put one in that records instead of blocking.
    using BoxFunction = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;

    CQtUserInterface();
    explicit CQtUserInterface(BoxFunction showBox);

    // The application's main window: the owner of boxes and progress windows that have none.
    void SetMainWnd(QWidget* mainWnd) { m_mainWnd = mainWnd; }
    QWidget* GetMainWnd() const { return m_mainWnd; }

    void MessageBox(const std::string& text) override;
    std::unique_ptr<CProgressSink> CreateProgress(const std::string& title) override;

private:
    BoxFunction m_showBox;
    QPointer<QWidget> m_mainWnd;
};
