#pragma once
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <memory>

class QWidget;

// The application title: the executable's file name without its extension. Every message
// box carries it as its caption.
QString AppTitle();

// The application's message box: plain, the text and one button "确定", or a question with
// "是" and "否". It is laid out like the system's own boxes, in dialog units of the message
// font: margins of 7 around the text, buttons 50 by 14 centred below it, 6 apart; wide
// enough for the whole caption in the title bar beside the frame's buttons, with the text
// centred in it.
class CQtMessageBox final : public QDialog {
public:
    enum Buttons { ok, yesNo };
    CQtMessageBox(QWidget* parent, const QString& caption, const QString& text, Buttons buttons = ok);

private:
    void Layout();

    QLabel m_text;
    QPushButton m_ok;  // 是 in a question
    std::unique_ptr<QPushButton> m_no;
};

// Shows the application's message box, modal over `parent`, until it is acknowledged.
void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text);

// Asks the question in a box with 是 and 否, modal over `parent`; true for 是. Escape and
// the close box answer 否.
bool AskYesNo(QWidget* parent, const QString& caption, const QString& text);
