#include "platform/PaintThrottle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

TPaintThrottle::TPaintThrottle(QWidget* Window, qint32 IntervalMs)
    : QObject(Window), m_window(Window), m_interval(IntervalMs)
{
    m_deferred.setSingleShot(true);
    connect(&m_deferred, &QTimer::timeout, this, &TPaintThrottle::RepaintNow);
    Window->installEventFilter(this);
}

bool TPaintThrottle::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != m_window || Event->type() != QEvent::UpdateRequest)
        return false;
    if (!m_sinceRepaint.isValid() || m_sinceRepaint.elapsed() >= m_interval) {
        m_sinceRepaint.start();
        return false; // this request repaints every part that is due
    }
    // Qt posts no further request until this one has been handled; the dirty parts wait.
    if (!m_deferred.isActive())
        m_deferred.start(qMax<qint64>(0, m_interval - m_sinceRepaint.elapsed()));
    return true;
}

void TPaintThrottle::RepaintNow()
{
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
