#pragma once

// Sleeping to the time a wait asks for. By default Linux may let a sleep run up to 50 us past
// its end to gather wake-ups; a loop that waits a few milliseconds before every request pays
// that on each of them. The console's one thread asks for a slack of 1 us instead, and a wait
// ends its last slice at its deadline on the monotonic clock, not after a length measured a
// moment earlier. A thread also wakes some time after its timer has run out, on a virtual
// machine a tenth of a millisecond; a sleep to a deadline therefore ends that much early and
// spends the rest on the processor.

#include <QtGlobal>

// Sets the calling thread's timer slack to 1 us; called once at the program's start on the
// thread that runs the window. False when the system refuses it (the default then stays).
bool UseFineTimerSlack();

// The thread's timer slack in nanoseconds, as the system reports it.
qint64 TimerSlackNs();

// Nanoseconds on the monotonic clock, which setting the system's time does not move.
qint64 MonotonicNs();

// Sleeps until MonotonicNs() reaches DeadlineNs; returns at once for a deadline that has passed.
// Wakes when the system wakes the thread, which may be some time after the deadline.
void SleepUntil(qint64 DeadlineNs);

// As SleepUntil, but returns as close after DeadlineNs as the processor allows: the sleep ends
// early by the lateness of this thread's recent wake-ups (at most a quarter of a millisecond)
// and the rest is waited out on the processor.
void SleepToDeadline(qint64 DeadlineNs);
