/*
 * Tells what a window on the X display shows by painting the expected picture and comparing
 * pixels. The progress window is painted inside this process, once per candidate message, and
 * compared only over its message area; a box is painted by a child process into an image file and
 * compared whole. Both comparisons bring the pictures to RGB32 first, and a single differing pixel
 * means no match.
 */
#include "x11/MessagePicture.h"

#include "x11/DesktopDriver.h"

#include "gui/CQtProgressWindow.h"
#include "common/ChildProcess.h"
#include "common/TempDir.h"
#include "support/Format.h"

#include <QImage>

namespace {

// The message area of a progress window showing `message`, painted by this process.
QImage RenderedMessageArea(const QString& message, QRect* area)
{
    CQtProgressWindow window(nullptr, QString::fromUtf8(MsgSource(Msg::restoreTitle).data()), " 中断 ");
    window.LayoutControls(4, 390);  // as the popup lays itself out
    window.Text().setText(message);
    *area = window.Text().geometry();
    // grab() paints the widget without showing it, so no second progress window appears on the
    // screen.
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int DifferentPixels(const QImage& a, const QImage& b, const QRect& area)
{
    // An area reaching outside either picture counts as different in full, and pixel() is asked
    // only for points inside both.
    if (!a.rect().contains(area) || !b.rect().contains(area))
        return area.width() * area.height();
    int different = 0;
    // bottom() and right() are the last points inside a QRect, hence <=: top 10 with height 20
    // runs from 10 to 29.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            different += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return different;
}

}  // namespace

QString PhaseMessage(Msg phase)
{
    return QString::fromUtf8(FormatText(MsgSource(Msg::restoreMessage).data(), MsgSource(phase).data()));
}

QString WaitingLine(const char* table)
{
    return QString::fromUtf8(table != nullptr ? FormatText(MsgSource(Msg::waitingForTable).data(), table)
                                              : std::string(MsgSource(Msg::waitingForServer)));
}

QString WaitingMessage(Msg phase, const char* table) { return PhaseMessage(phase) + "\n" + WaitingLine(table); }

QPoint InterruptButtonCentre()
{
    CQtProgressWindow window(nullptr, QString::fromUtf8(MsgSource(Msg::restoreTitle).data()), " 中断 ");
    window.LayoutControls(4, 390);  // as the popup lays itself out
    return window.InterruptButton().geometry().center();
}

int ShownMessage(const std::string& window, const std::vector<QString>& messages)
{
    const QImage shown = desktop::Picture(window).convertToFormat(QImage::Format_RGB32);
    // The first match wins, so of two equal messages the lower index is returned; an empty list
    // gives -1.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        QRect area;
        const QImage expected = RenderedMessageArea(messages[i], &area);
        if (DifferentPixels(shown, expected, area) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool BoxShows(const std::string& window, const QString& caption, const QString& text,
              const std::map<std::string, std::string>& locale)
{
    const QImage shown = desktop::Picture(window).convertToFormat(QImage::Format_RGB32);
    // The fonts a program gets depend on its locale (a Chinese one draws Latin letters with a
    // Chinese face): the box is painted by a program of the same locale.
    const TempDir dir;
    const std::string picture = dir.file("box.png");
    ChildEnv env(locale);
    ChildProcess painter(
        {.argv = {KOBALIN_BOX_PAINTER, caption.toStdString(), text.toStdString(), picture}, .env = env});
    if (painter.WaitForExit(desktop::kPatience) != 0)
        return false;
    QImage expected(QString::fromStdString(picture));
    expected = expected.convertToFormat(QImage::Format_RGB32);
    // The sizes must be compared too: DifferentPixels looks only at the expected rectangle, so a
    // 300x100 box could otherwise match the corner of a 400x200 window. A picture that could not
    // be loaded is null and matches nothing.
    return !expected.isNull() && shown.size() == expected.size() &&
           DifferentPixels(shown, expected, expected.rect()) == 0;
}
