/*
 * Shows the progress of work in a window and keeps its message, bar and caption current. Without a
 * QApplication no window is made and the calls that update it return early, so the work can run
 * with no screen. The window is placed from the profile, or centred, before it is first shown, and
 * its place is written back when it closes uninterrupted. The button and Escape during
 * PumpMessages both lead to Interrupt, which by default ends the process.
 */
#include "gui/CProgressPopup.h"

#include "gui/CQtEscapeFilter.h"
#include "gui/CQtProgressWindow.h"
#include "gui/CQtText.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/Profile.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {
constexpr char kButtonCaption[] = " 中断 ";
constexpr int kWidth = 390;
constexpr std::size_t kMessageLimit = 511;
}  // namespace

CProgressPopup::CProgressPopup(QWidget* owner, std::string title) : m_title(std::move(title)), m_owner(owner)
{
    CreatePopup(owner);
}

CProgressPopup::~CProgressPopup() { DestroyWindow(); }

bool CProgressPopup::CreatePopup(QWidget* owner)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return false;  // no screen: the popup stays without a window
    m_window = std::make_unique<CQtProgressWindow>(owner, FromGbk(m_title), QString::fromUtf8(kButtonCaption));
    QObject::connect(&m_window->InterruptButton(), &QPushButton::clicked, [this] { Interrupt(); });
    m_window->LayoutControls(m_textLines, kWidth);
    RestorePosition();
    ShowNoActivate();
    return true;
}

QWidget* CProgressPopup::GetWindow() const { return m_window.get(); }

void CProgressPopup::ShowNoActivate()
{
    if (m_window)
        m_window->ShowAndPaint();
}

void CProgressPopup::SetBarRange(int lower, int upper, int step)
{
    if (!m_window)
        return;
    QProgressBar& bar = m_window->Bar();
    // setRange resets a bar whose value falls outside the new range, so the value is read first
    // and put back. The clamp uses the bar's own bounds because setRange raises an upper bound
    // that is below the lower one, and std::clamp needs them in order.
    const int position = bar.value();
    bar.setRange(lower, upper);
    bar.setValue(std::clamp(position, bar.minimum(), bar.maximum()));  // the bar keeps its place in range
    m_upper = upper;
    m_lower = lower;
    m_step = step;
}

void CProgressPopup::SetMessage(const std::string& text)
{
    m_message = CutGbk(text, kMessageLimit);
    ShowText(m_message);
}

void CProgressPopup::SetTable(const std::string& table) { m_table = table; }

// m_message stays unchanged here, so the waiting line can be taken away again and a repeated call
// does not add it twice.
void CProgressPopup::ShowWaiting(bool waiting)
{
    if (!waiting) {
        ShowText(m_message);
        return;
    }
    const std::string line = m_table.empty() ? MsgText(Msg::waitingForServer)
                                             : FormatText(MsgText(Msg::waitingForTable).c_str(), m_table.c_str());
    ShowText(CutGbk(m_message.empty() ? line : m_message + "\n" + line, kMessageLimit));
}

void CProgressPopup::ShowText(const std::string& text)
{
    if (!m_window)
        return;
    m_window->Text().setText(FromGbk(text));
    // On the screen before the work it announces starts and blocks the event loop.
    m_window->PaintNow();
}

int CProgressPopup::Step()
{
    if (!m_window)
        return m_pos;
    ShowNoActivate();
    return SetBarPos(m_pos + m_step);
}

int CProgressPopup::SetBarPos(int pos)
{
    if (!m_window)
        return m_pos;
    ShowNoActivate();
    m_pos = pos;
    // The position itself is scaled, not its distance from the lower bound.
    const long long span = static_cast<long long>(m_upper) - m_lower;
    // Computed in long long because pos * 100 overflows an int above about 21 million. With bounds
    // 0 and 200, position 50 gives 5000 / 200 = 25; an empty or reversed range gives 0.
    const int percent = span > 0 ? static_cast<int>(static_cast<long long>(pos) * 100 / span) : 0;
    // m_lastPercent starts at 0, so the caption stays the plain title until the first percentage
    // other than 0.
    if (percent != m_lastPercent) {
        m_lastPercent = percent;
        m_window->setWindowTitle(FromGbk(FormatText("%s [%d%%]", m_title.c_str(), percent)));
    }
    QProgressBar& bar = m_window->Bar();
    const int previous = bar.value();
    bar.setValue(std::clamp(pos, bar.minimum(), bar.maximum()));
    return previous;
}

void CProgressPopup::PumpMessages(bool escInterrupts)
{
    if (QCoreApplication::instance() == nullptr)
        return;
    std::optional<CQtEscapeFilter> escape;
    if (escInterrupts)
        escape.emplace([this] { Interrupt(); });
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CProgressPopup::DestroyWindow()
{
    if (!m_window)
        return false;
    if (!m_interrupted)
        SavePosition();
    m_window.reset();
    return true;
}

void CProgressPopup::Interrupt()
{
    // Set before the action runs: if the action closes the popup, DestroyWindow must already see
    // the flag and skip SavePosition.
    m_interrupted = true;
    m_onInterrupt();
}

// std::exit does not unwind the stack, so the destructors of local objects up the call chain do
// not run.
void CProgressPopup::OnInterrupt() { std::exit(0); }

QSize CProgressPopup::FrameSize() const
{
    // The window gets its frame only when it is shown; the owner's frame stands in for it.
    const bool overOwner = m_owner && m_owner->window()->isVisible();
    const QSize frame = overOwner ? m_owner->window()->frameGeometry().size() - m_owner->window()->size() : QSize(0, 0);
    return m_window->size() + frame;
}

// The place saved is the frame's corner, and it is used only where the whole window fits on
// one screen: one saved at another scale or on a screen since gone could leave it out of reach.
void CProgressPopup::RestorePosition()
{
    // -1 stands for no saved place. A frame 390 wide saved at X 1600 on a single screen 1920 wide
    // would reach 1990, so it is centred instead.
    const int x = GetProfileInt("Settings", "X", -1);
    const int y = GetProfileInt("Settings", "Y", -1);
    const QRect frame(QPoint(x, y), FrameSize());
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool fits = x >= 0 && y >= 0 && std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
                          return screen->geometry().contains(frame);
                      });
    if (fits)
        m_window->move(x, y);
    else
        CenterWindow();
}

void CProgressPopup::CenterWindow()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect workArea = screen != nullptr ? screen->availableGeometry() : QRect();
    const bool overOwner = m_owner && m_owner->window()->isVisible();
    const QRect over = overOwner ? m_owner->window()->frameGeometry() : workArea;
    const QSize size = FrameSize();
    QPoint topLeft = over.center() - QPoint(size.width() / 2, size.height() / 2);
    // Like the platform's centring, it never leaves the work area.
    if (workArea.isValid()) {
        // QRect::right() is left + width - 1, hence the + 1: in a work area 1920 wide from 0, a
        // window 400 wide goes no further than 1520. The max comes last, so a window larger than
        // the area keeps its top left corner inside.
        topLeft.setX(std::max(workArea.left(), std::min(topLeft.x(), workArea.right() + 1 - size.width())));
        topLeft.setY(std::max(workArea.top(), std::min(topLeft.y(), workArea.bottom() + 1 - size.height())));
    }
    m_window->move(topLeft);
}

void CProgressPopup::SavePosition()
{
    if (!m_window)
        return;
    WriteProfileInt("Settings", "X", m_window->x());
    WriteProfileInt("Settings", "Y", m_window->y());
}
