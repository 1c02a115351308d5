#pragma once

// Caps how often a window repaints. A window whose content changes hundreds of times a second
// (the log and the counters fed by a test run in a fast loop) would otherwise spend more time
// painting than the loop spends on its requests. Update requests that come sooner than the
// interval after the last repaint are held back, and one repaint follows once it has passed;
// nothing is lost, only gathered. Showing, resizing and exposing a window are not affected.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class TPaintThrottle : public QObject
{
    Q_OBJECT

public:
    // Watches Window (a top-level widget) and belongs to it.
    TPaintThrottle(QWidget* Window, qint32 IntervalMs);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void RepaintNow();

    QWidget* m_window;
    qint32 m_interval;
    QElapsedTimer m_sinceRepaint;
    QTimer m_deferred;
};
