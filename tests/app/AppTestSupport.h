#pragma once
#include "gui/CQtUserInterface.h"

#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// Text of a UTF-8 literal for comparing with what the screen shows.
inline QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The desktop program's screen with boxes recorded instead of shown.
class BoxRecorder {
public:
    struct Box {
        QString caption;
        QString text;
        QWidget* parent;
    };

    BoxRecorder();
    std::vector<QString> Texts() const;

    std::vector<Box> boxes;
    CQtUserInterface ui;

private:
    CUserInterfaceScope m_scope{ui};
};

// Acts on every modal dialog (and the application's window) that opens while it lives, from
// inside the dialog's loop; by default it records the caption and cancels the dialog.
class ModalWatcher final : public QObject {
public:
    using Action = std::function<void(QDialog& dialog)>;
    explicit ModalWatcher(Action action = {});
    ~ModalWatcher() override;

    std::vector<QString> captions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Action m_action;
};

// Lines of the trace file of this test run (KOBALIN_TRACE), or none.
std::string ReadTrace();
void ClearTrace();

// Saves a picture of the widget under KOBALIN_SHOTS when that is set.
void SaveShot(QWidget& widget, const QString& name);
