#pragma once

// The signals that ask the whole program to end, and the one that a file-size limit raises.
// SIGTERM (a logout, the session manager, kill), SIGHUP (the terminal that started the program
// has gone) and SIGINT (Ctrl+C) are handed to the event loop, which ends the program as the user
// would, with everything saved; a second one while that is under way ends it at once. A signal
// that was ignored when the program started (nohup, a background job) stays ignored.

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

    // From the next pass of the event loop on, calls Request there once for the signals that
    // arrived, also for those that came before.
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
