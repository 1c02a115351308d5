#include "platform/PreciseSleep.h"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

namespace {
constexpr qint64 NsPerSecond = 1000000000;
constexpr unsigned long FineSlackNs = 1000;
} // namespace

bool UseFineTimerSlack()
{
    return prctl(PR_SET_TIMERSLACK, FineSlackNs, 0, 0, 0) == 0;
}

qint64 TimerSlackNs()
{
    return prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
}

qint64 MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

void SleepUntil(qint64 DeadlineNs)
{
    const timespec deadline{time_t(DeadlineNs / NsPerSecond), long(DeadlineNs % NsPerSecond)};
    // A signal handled meanwhile cuts the sleep short; the deadline stays the same.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
