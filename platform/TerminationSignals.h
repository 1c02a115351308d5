#pragma once

// The signals that ask the whole program to end, and the one that a file-size limit raises.
// SIGTERM (a logout, the session manager, kill), SIGHUP (the terminal that started the program
// has gone) and SIGINT (Ctrl+C) are handed to the event loop, which ends the program as the user
// would, with everything saved. Once that is asked for, a further SIGTERM or SIGHUP is the same
// request and changes nothing (a logout sends both, a closing terminal SIGHUP twice); only a
// further SIGINT (Ctrl+C pressed again) ends the program at once. A signal that was ignored when
// the program started (nohup, a background job) stays ignored.
//
// The signals are caught by a handler, not read from a signalfd: that would need them blocked in
// every thread, and a blocked mask is inherited by every program this one starts (the new version
// after an update, the browser), which would then never see a SIGTERM or a Ctrl+C.

#include <QList>
#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

// A write past the file-size limit (ulimit -f) fails with EFBIG, as one on a full disk fails,
// instead of killing the program with SIGXFSZ. Programs that this one starts inherit it.
void IgnoreFileSizeLimitSignal();

class TTerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Catches the signals from now on: each one waits, unhandled, until Listen hands it on. There
    // is one such object in a process at a time.
    TTerminationSignals();
    // Gives each signal back the disposition it had before.
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // From the next pass of the event loop on, calls Request there once for the request that the
    // signals made, also when it came before.
    void Listen(std::function<void()> Request);

private:
    struct CaughtSignal
    {
        int Number;
        struct sigaction Previous;
    };

    void ReadRequests();

    QList<CaughtSignal> m_caught;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_request;
};
