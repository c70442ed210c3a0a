#pragma once
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>

class QWidget;

// The application title: the executable's file name without its extension. Every message
// box carries it as its caption.
QString AppTitle();

// The application's message box: plain, the text and one button "确定". It is laid out like
// the system's own boxes, in dialog units of the message font: margins of 7 around the text,
// a button 50 by 14 centred below it; wide enough for the whole caption in the title bar
// beside the frame's buttons, with the text centred in it.
class CQtMessageBox final : public QDialog {
public:
    CQtMessageBox(QWidget* parent, const QString& caption, const QString& text);

private:
    void Layout();

    QLabel m_text;
    QPushButton m_ok;
};

// Shows the application's message box, modal over `parent`, until it is acknowledged.
void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text);
