#include "platform/PreciseSleep.h"

#include <gtest/gtest.h>

// Every test program runs on the console's own application object, which sets the slack at
// its start as the program does.
TEST(PreciseSleep, TheApplicationAsksForATimerSlackOfOneMicrosecond)
{
    EXPECT_EQ(TimerSlackNs(), 1000);
}

TEST(PreciseSleep, SleepsUntilTheDeadline)
{
    const qint64 deadline = MonotonicNs() + 3000000;
    SleepUntil(deadline);
    EXPECT_GE(MonotonicNs(), deadline);
}

// Ending early by the expected wake-up lateness must never end before the deadline, whatever
// the lateness learnt from the sleeps before.
TEST(PreciseSleep, ASleepToADeadlineNeverEndsBeforeIt)
{
    const qint64 lengthsNs[] = {0, 1000, 20000, 150000, 400000, 1000000, 2500000};
    for (int round = 0; round < 20; ++round)
        for (const qint64 length : lengthsNs) {
            const qint64 deadline = MonotonicNs() + length;
            SleepToDeadline(deadline);
            const qint64 ended = MonotonicNs();
            ASSERT_GE(ended, deadline) << "length " << length << " ns, round " << round;
        }
    const qint64 passed = MonotonicNs() - 1000000;
    SleepToDeadline(passed);
    EXPECT_GE(MonotonicNs(), passed);
}
