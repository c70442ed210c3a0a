// The application's message box: its caption and text show whole, the text centred in it.
#include "AppTestSupport.h"

#include "gui/CQtDialogUnits.h"
#include "gui/CQtMessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>

namespace {

// Where the text of a label is drawn, within the box.
QRect DrawnText(const QLabel& label)
{
    const QRect inside = label.contentsRect().translated(label.pos());
    const QSize text = QFontMetrics(label.font()).boundingRect(inside, Qt::TextWordWrap, label.text()).size();
    const int left = label.alignment() & Qt::AlignHCenter ? inside.center().x() - text.width() / 2 : inside.left();
    return QRect(QPoint(left, inside.top()), text);
}

TEST(MessageBox, ShowsCaptionAndTextWholeWithTheTextCentred)
{
    const struct {
        const char* name;
        QString caption, text;
    } cases[] = {
        {"short text, the caption wider", "kobalin", Q("初始化数据成功!")},
        {"text wider than the caption", "kobalin", Q("保存配置失败! 无法在目录 /opt/kobalin 中创建文件: 没有权限")},
        {"several lines", "kobalin", Q("恢复数据出错!\nDELETE FROM tableno\n无法连接\n-1\nState:08001")},
        {"a long caption", "kobalin-setup-of-the-point-of-sale-suite", Q("好")},
    };
    QWidget owner;
    owner.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRect box, text, button;
        QFont font;
        bool textFits = false;
        ModalWatcher watcher([&](QDialog& shown) {
            box = shown.rect();
            font = shown.font();
            for (const QLabel* label : shown.findChildren<QLabel*>()) {
                if (label->text() == c.text) {
                    text = DrawnText(*label);
                    textFits = text.height() <= label->contentsRect().height();
                }
            }
            if (const auto* ok = shown.findChild<QPushButton*>())
                button = ok->geometry();
            shown.accept();
        });
        ShowMessageBox(&owner, c.caption, c.text);
        ASSERT_EQ(watcher.captions, std::vector<QString>{c.caption});
        ASSERT_TRUE(text.isValid());
        EXPECT_TRUE(textFits);

        // The caption in a bold title font, beside an icon and three buttons of a title bar.
        QFont title = QApplication::font("QMessageBox");
        title.setBold(true);
        const QFontMetrics titleMetrics(title);
        EXPECT_GE(box.width(), titleMetrics.horizontalAdvance(c.caption) + 4 * (titleMetrics.height() + 8));

        // The text whole, with margins around it, centred; the button centred below it.
        const CQtDialogUnits units(font);
        EXPECT_GE(text.left(), units.ToPixelsX(7) - 1);
        EXPECT_LE(text.right(), box.right() - units.ToPixelsX(7) + 1);
        EXPECT_GE(text.top(), units.ToPixelsY(7) - 1);
        EXPECT_LE(std::abs(text.center().x() - box.center().x()), 2);
        EXPECT_LE(std::abs(button.center().x() - box.center().x()), 2);
        EXPECT_GT(button.top(), text.bottom());
        EXPECT_LE(button.bottom(), box.bottom());
    }
}

}  // namespace
