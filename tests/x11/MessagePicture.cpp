/*
 * Identifies the text in a live progress window by painting the same window here with each
 * candidate message and comparing the pixels of the message area. ShownMessage drives this: one
 * picture of the live window is held against a fresh rendering per candidate. The comparison
 * depends on this window having the same title, button text and layout as the live one.
 */
#include "x11/MessagePicture.h"

#include "x11/DesktopDriver.h"

#include "gui/CQtProgressWindow.h"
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
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int DifferentPixels(const QImage& a, const QImage& b, const QRect& area)
{
    // An area reaching outside either picture counts as wholly different, so a smaller picture
    // cannot pass as a match.
    if (!a.rect().contains(area) || !b.rect().contains(area))
        return area.width() * area.height();
    int different = 0;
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

QString WaitingMessage(Msg phase, const char* table)
{
    const std::string line = table != nullptr ? FormatText(MsgSource(Msg::waitingForTable).data(), table)
                                              : std::string(MsgSource(Msg::waitingForServer));
    return PhaseMessage(phase) + "\n" + QString::fromUtf8(line);
}

QPoint InterruptButtonCentre()
{
    CQtProgressWindow window(nullptr, QString::fromUtf8(MsgSource(Msg::restoreTitle).data()), " 中断 ");
    window.LayoutControls(4, 390);  // as the popup lays itself out
    return window.InterruptButton().geometry().center();
}

int ShownMessage(const std::string& window, const std::vector<QString>& messages)
{
    // Taken once, so all candidates are judged against the same moment; both pictures use RGB32,
    // so their pixel values compare directly.
    const QImage shown = desktop::Picture(window).convertToFormat(QImage::Format_RGB32);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        QRect area;
        const QImage expected = RenderedMessageArea(messages[i], &area);
        // One differing pixel rules a candidate out. With equal entries the lowest index wins: {A,
        // B, A} showing A gives 0.
        if (DifferentPixels(shown, expected, area) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
