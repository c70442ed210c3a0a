#pragma once
#include <QString>

class QWidget;

// The application title: the executable's file name without its extension. Every message
// box carries it as its caption.
QString AppTitle();

// The application's message box: plain, with one OK button, modal over `parent`.
void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text);
