/*
 * Installs itself on the application object, so events pass through eventFilter before their
 * targets see them. A result of true drops the event there; mouse events depend on
 * InProgressWindow, which the filter asks about the target.
 */
#include "gui/CQtWaitFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

CQtWaitFilter::CQtWaitFilter(QWidget* progressWindow, std::function<void()> onEscape)
    : m_progressWindow(progressWindow), m_onEscape(std::move(onEscape))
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
    // The QPointer becomes null when the window is destroyed; mouse input is then dropped
    // everywhere.
    if (!m_progressWindow)
        return false;
    if (const auto* widget = qobject_cast<const QWidget*>(watched))
        return widget->window() == m_progressWindow;
    // Input comes to the window system's window before it reaches a widget.
    const auto* window = qobject_cast<const QWindow*>(watched);
    // The null test matters: windowHandle() is null until the native window exists, and would
    // otherwise equal the null `window` of an object that is no QWindow.
    return window != nullptr && window == m_progressWindow->windowHandle();
}

bool CQtWaitFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // Escape is dropped too after the call, and a held key repeats, so m_onEscape must bear
        // being run more than once.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_onEscape)
            m_onEscape();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return !InProgressWindow(watched);
    case QEvent::KeyRelease:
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
