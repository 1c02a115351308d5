// A logout on a real desktop: the console, started as its own process on the X server with a
// window manager, gets SIGTERM during a looping run and closes as File, Exit closes it.

#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"
#include "tests/console/ConsoleChild.h"
#include "tests/console/ProgramRun.h"

#include <gtest/gtest.h>

namespace {

TEST(SignalOnDesktop, SIGTERMDuringALoopClosesTheConsoleWithTheSessionSaved)
{
    const ScopedUserFolders folders;
    ModbusSlave slave;
    ASSERT_TRUE(slave.StartTcp());
    StoreLoopSettings(slave.Port());
    ConsoleChild child({.Platform = QStringLiteral("xcb")});
    ASSERT_TRUE(StartLoop(child));
    ASSERT_TRUE(child.Signal(SIGTERM));
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    const QString logFile = folders.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf");
    ExpectClosedAsByExit(child, logFile);
    EXPECT_GE(RequestLines(SavedLogLines(logFile)), 3) << "the session's requests are in the saved log";
}

} // namespace
