/*
 * Narrows the input of the whole application for as long as an instance lives. The constructor
 * installs the filter on the application object and the destructor removes it, so lifetime alone
 * switches it on and off. eventFilter sorts events by type and asks InProgressWindow and Reachable
 * about the target; returning true drops an event, while the base class call lets it through.
 * Widgets are held in QPointers, so one destroyed during the wait just stops matching.
 */
#include "gui/CQtWaitFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>

CQtWaitFilter::CQtWaitFilter(QWidget* progressWindow, std::function<void()> onEscape,
                             std::vector<QPointer<QWidget>> reachable)
    : m_progressWindow(progressWindow), m_onEscape(std::move(onEscape)), m_reachable(std::move(reachable))
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(this);
}

CQtWaitFilter::~CQtWaitFilter()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(this);
}

bool CQtWaitFilter::InProgressWindow(QObject* watched) const
{
    if (!m_progressWindow)
        return false;
    if (const auto* widget = qobject_cast<const QWidget*>(watched))
        return widget->window() == m_progressWindow;
    // Input comes to the window system's window before it reaches a widget.
    const auto* window = qobject_cast<const QWindow*>(watched);
    return window != nullptr && window == m_progressWindow->windowHandle();
}

bool CQtWaitFilter::Reachable(QObject* watched) const
{
    const auto* window = qobject_cast<const QWindow*>(watched);
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return std::any_of(m_reachable.begin(), m_reachable.end(), [&](const QPointer<QWidget>& reachable) {
        if (!reachable)
            return false;
        // A QWindow matches as a whole, so a click beside the reachable widget passes here; it is
        // dropped when it comes again for the widget actually hit.
        if (window != nullptr)
            return reachable->window()->windowHandle() == window;
        return widget != nullptr && (widget == reachable || reachable->isAncestorOf(widget));
    });
}

bool CQtWaitFilter::KeyForReachable(QObject* watched, QEvent* event) const
{
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Tab and the arrow keys are not among these, so they are dropped even on a reachable widget.
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    return activates && Reachable(watched);
}

bool CQtWaitFilter::eventFilter(QObject* watched, QEvent* event)
{
    // A dialog or box opened during the wait is modal: Qt keeps other windows from it.
    if (QApplication::activeModalWidget() != nullptr)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        // Escape is swallowed even when no callback is set. Its release is dropped below, since
        // KeyForReachable does not count Escape as an activation key.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (m_onEscape)
                m_onEscape();
            return true;
        }
        return !KeyForReachable(watched, event);
    case QEvent::KeyRelease:
        return !KeyForReachable(watched, event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return !TakesMouse(watched);
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
