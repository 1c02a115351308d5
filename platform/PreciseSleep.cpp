#include "platform/PreciseSleep.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {
constexpr qint64 NsPerSecond = 1000000000;
constexpr unsigned long FineSlackNs = 1000;
// The longest time a sleep to a deadline spends on the processor.
constexpr qint64 MaxSpinNs = 250000;

// How late this thread's sleeps have lately woken. It follows a late wake-up quickly and an
// early one slowly, so that nearly all wake-ups fall inside it: on a virtual machine a few in a
// hundred wake several times later than the rest, and each of those that it misses makes its
// wait late by the difference.
thread_local qint64 t_wakeLatenessNs = 0;

void LearnWakeLateness(qint64 LatenessNs)
{
    const qint64 seen = std::clamp<qint64>(LatenessNs, 0, MaxSpinNs);
    if (seen > t_wakeLatenessNs)
        t_wakeLatenessNs += (seen - t_wakeLatenessNs) / 2;
    else
        t_wakeLatenessNs -= (t_wakeLatenessNs - seen) / 64;
}

void PauseProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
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

void SleepToDeadline(qint64 DeadlineNs)
{
    const qint64 wakeAt = DeadlineNs - t_wakeLatenessNs;
    if (MonotonicNs() < wakeAt) {
        SleepUntil(wakeAt);
        LearnWakeLateness(MonotonicNs() - wakeAt);
    }
    while (MonotonicNs() < DeadlineNs)
        PauseProcessor();
}
