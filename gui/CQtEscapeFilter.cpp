/*
 * Filters the events of the whole application object and turns an Escape press into a callback,
 * tied to the loop level found at construction.
 */
#include "gui/CQtEscapeFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>

CQtEscapeFilter::CQtEscapeFilter(std::function<void()> onEscape)
    : m_onEscape(std::move(onEscape)), m_loopLevel(QThread::currentThread()->loopLevel())
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(this);
}

CQtEscapeFilter::~CQtEscapeFilter()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(this);
}

bool CQtEscapeFilter::eventFilter(QObject* watched, QEvent* event)
{
    // A nested loop raises loopLevel, so the press then passes through to its receiver.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        QThread::currentThread()->loopLevel() == m_loopLevel) {
        m_onEscape();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
