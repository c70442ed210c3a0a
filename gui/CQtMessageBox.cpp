#include "gui/CQtMessageBox.h"

#include "gui/CQtText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {
// "确定"
constexpr char kOk[] = "\xc8\xb7\xb6\xa8";
}  // namespace

QString AppTitle() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    ok->setText(FromGbk(kOk));
    ok->setIcon(QIcon());  // a plain box: no pictures, not even on the button
    box.exec();
}
