#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int RequestSignals[] = {SIGTERM, SIGHUP, SIGINT};

// What the signal handler touches: the pipe to the event loop and whether a request has come.
// The handler may do nothing but what is safe inside any call it interrupts, so it only writes
// one byte; the event loop does the rest. The pipe is closed on exec, so that no program this one
// starts (the new version after an update) keeps it open, and never blocks the handler.
volatile sig_atomic_t RequestWriteEnd = -1;
int RequestReadEnd = -1;
// Atomic, not just sig_atomic_t: in a program with threads two signals that come together may run
// the handler in two threads at once, and only one of them may be the request.
std::atomic<bool> RequestMade = false;
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only use a lock-free atomic");

// Ends the program as Signal ends any program that does not catch it, once the handler returns.
void EndAtOnce(int Signal)
{
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(Signal, &standard, nullptr);
    raise(Signal);
}

void OnRequestSignal(int Signal)
{
    if (RequestMade.exchange(true)) {
        // Asked again while the program is ending: a logout sends SIGTERM and SIGHUP at once, a
        // closing terminal SIGHUP from the system and another from the shell. The close under way
        // is what they ask for. Only Ctrl+C pressed again is a user who will not wait for it.
        if (Signal == SIGINT)
            EndAtOnce(Signal);
        return;
    }
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(RequestWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

void IgnoreFileSizeLimitSignal()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

TTerminationSignals::TTerminationSignals()
{
    int ends[2];
    // Without the pipe the signals keep what they would do anyway.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    RequestReadEnd = ends[0];
    RequestWriteEnd = ends[1];
    RequestMade = false;
    for (const int number : RequestSignals) {
        struct sigaction previous = {};
        if (sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue; // started with nohup or in the background: whoever started it wants it so
        struct sigaction handler = {};
        handler.sa_handler = OnRequestSignal;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESTART;
        if (sigaction(number, &handler, nullptr) == 0)
            m_caught.append({number, previous});
    }
}

TTerminationSignals::~TTerminationSignals()
{
    for (const CaughtSignal& caught : std::as_const(m_caught))
        sigaction(caught.Number, &caught.Previous, nullptr);
    delete m_notifier;
    if (RequestReadEnd < 0)
        return;
    const int writeEnd = RequestWriteEnd;
    RequestWriteEnd = -1;
    close(writeEnd);
    close(RequestReadEnd);
    RequestReadEnd = -1;
}

void TTerminationSignals::Listen(std::function<void()> Request)
{
    m_request = std::move(Request);
    if (RequestReadEnd < 0 || m_notifier != nullptr)
        return;
    // A byte written before now is still in the pipe: the notifier fires at once for it.
    m_notifier = new QSocketNotifier(RequestReadEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadRequests);
}

void TTerminationSignals::ReadRequests()
{
    char bytes[16];
    while (read(RequestReadEnd, bytes, sizeof bytes) > 0) {
    }
    if (m_request)
        m_request();
}
