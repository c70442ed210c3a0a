#include "gui/CQtProgressWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace {
// The width and height of a 3-D edge, as the platform draws it.
constexpr int kEdge = 2;
constexpr int kMargin = 10;
// How long showing waits at most for the window system to put the window on the screen.
constexpr int kExposeLimitMs = 1000;
}  // namespace

CQtProgressWindow::CQtProgressWindow(QWidget* owner, const QString& title, const QString& buttonCaption)
    : m_owner(owner), m_font(QApplication::font("QMessageBox")), m_text(this), m_bar(this),
      m_interruptButton(buttonCaption, this)
{
    // A caption without a close box; always on top; shown without taking the activation.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(title);
    setCursor(Qt::BusyCursor);
    resize(390, 130);

    m_text.setTextFormat(Qt::PlainText);  // '&' is shown, never a mnemonic
    m_text.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text.setWordWrap(false);
    m_text.setFont(m_font);
    m_bar.setTextVisible(false);
    m_bar.setRange(0, 100);
    m_bar.setValue(0);
    m_interruptButton.setFont(m_font);
    m_interruptButton.setAutoDefault(false);
}

CQtProgressWindow::~CQtProgressWindow() = default;

void CQtProgressWindow::LayoutControls(int lines, int width)
{
    const QFontMetrics metrics(m_font);
    QString sample = "M";
    for (int i = 1; i < lines; ++i)
        sample += "\nM";
    const QRect measured = metrics.boundingRect(QRect(kMargin, kMargin, width - 2 * kMargin, 110),
                                                Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, sample);
    const int textLeft = kMargin;
    const int textTop = kMargin;
    const int textRight = textLeft + width;
    const int textBottom = textTop + measured.height();

    const QSize extent = metrics.size(Qt::TextSingleLine, m_interruptButton.text() + "  ");
    const int buttonWidth = extent.width() + 4 * kEdge;
    const int buttonHeight = extent.height() + 3 * kEdge;
    const QRect button(QPoint(textRight - buttonWidth, textBottom + kMargin), QSize(buttonWidth, buttonHeight));
    const QRect bar(QPoint(textLeft, button.top() + kEdge),
                    QSize(button.left() - kMargin - textLeft, buttonHeight - 2 * kEdge));

    setFixedSize(width + 2 * kMargin, textBottom - textTop + buttonHeight + 3 * kMargin);
    m_bar.setGeometry(bar);
    m_interruptButton.setGeometry(button);
    m_text.setGeometry(QRect(QPoint(textLeft, textTop), QSize(width, textBottom - textTop)));
}

void CQtProgressWindow::ShowAndPaint()
{
    if (isVisible())
        return;
    // Made only now, after the move: the window system then places the frame's corner where
    // the window was moved to, the point that is saved when it closes.
    if (windowHandle() == nullptr && m_owner && m_owner->window()->windowHandle() != nullptr) {
        create();
        windowHandle()->setTransientParent(m_owner->window()->windowHandle());
    }
    show();
    WaitUntilExposed();
    PaintNow();
}

void CQtProgressWindow::WaitUntilExposed()
{
    const QWindow* window = windowHandle();
    if (window == nullptr)
        return;
    // Events from the window system only: what the user typed meanwhile waits for the caller.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(kExposeLimitMs);  // also wakes the wait below when nothing else comes
    while (!window->isExposed() && limit.isActive())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

void CQtProgressWindow::PaintNow()
{
    if (isVisible() && windowHandle() != nullptr && windowHandle()->isExposed())
        repaint();
}

bool CQtProgressWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked)
        StayAboveModalWindow();
    return QWidget::event(event);
}

void CQtProgressWindow::StayAboveModalWindow()
{
    QWindow* modal = QGuiApplication::modalWindow();
    if (windowHandle() == nullptr || modal == nullptr || modal == windowHandle())
        return;
    windowHandle()->setTransientParent(modal);
    // Once it is hidden the owner comes back, or the modal window under it, when Qt then
    // finds this window blocked by that one.
    connect(
        modal, &QWindow::visibleChanged, this,
        [this](bool visible) {
            if (!visible)
                QTimer::singleShot(0, this, [this] { BackToOwner(); });
        },
        Qt::UniqueConnection);
}

void CQtProgressWindow::BackToOwner()
{
    if (windowHandle() == nullptr)
        return;
    QWindow* owner =
        m_owner && m_owner->window()->windowHandle() != nullptr ? m_owner->window()->windowHandle() : nullptr;
    QWindow* current = windowHandle()->transientParent();
    if (current != nullptr && current->isVisible() && current->modality() != Qt::NonModal)
        return;  // it follows a modal window that is still shown
    windowHandle()->setTransientParent(owner);
}
