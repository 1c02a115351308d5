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
