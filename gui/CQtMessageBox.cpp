#include "gui/CQtMessageBox.h"

#include "gui/CQtText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {
constexpr char kOk[] = "确定";
}  // namespace

QString AppTitle() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    ok->setText(QString::fromUtf8(kOk));
    ok->setIcon(QIcon());  // a plain box: no pictures, not even on the button
    box.exec();
}
