// The real program, started as a child process, and what the system does to it: under a
// file-size limit a write past the limit fails as on a full disk, and the program goes on.

#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"
#include "tests/console/ConsoleChild.h"
#include "tests/console/ProgramRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

class ProgramSignalsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_slave.StartTcp());
        StoreLoopSettings(m_slave.Port());
    }

    QString LogFile() const { return m_folders.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf"); }

    const ScopedUserFolders m_folders;
    ModbusSlave m_slave;
};

// ---- A file-size limit ---------------------------------------------------------------------------

// Under a limit on the size of its files (ulimit -f) the log's older lines cannot be kept once
// their file reaches it: the loop goes on, the log says so in red, and the close says that the
// log could not be saved; the settings, which fit, are saved. Nothing kills the program.
TEST_F(ProgramSignalsTest, AFileSizeLimitIsMetAsAFullDisk)
{
    const QString reason = qt_error_string(EFBIG);
    ConsoleChild child({.FileSizeLimit = 16 * 1024});
    ASSERT_TRUE(StartLoop(child));
    const QString dropped = child.WaitForLine(QStringLiteral("dropped: "), 120000);
    EXPECT_THAT(dropped.toStdString(), HasSubstr("Error > Older log lines are being dropped"));
    EXPECT_THAT(dropped.toStdString(), HasSubstr("(" + reason.toStdString() + ")"));
    EXPECT_TRUE(child.WaitForAnswers(child.Answers() + 20)) << "the loop did not go on";

    child.Command(QStringLiteral("click CloseButton"));
    const QString message = child.WaitForLine(QStringLiteral("message "));
    EXPECT_THAT(message.toStdString(), HasSubstr("The log could not be saved to " + LogFile().toStdString()));
    EXPECT_THAT(message.toStdString(), HasSubstr(reason.toStdString()));
    child.Command(QStringLiteral("ok"));
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    EXPECT_EQ(child.ExitStatus(), QProcess::NormalExit) << "ended by signal " << child.ExitCode();
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(StoredSetting(QStringLiteral("SETUP"), QStringLiteral("READ_TOTAL")), QStringLiteral("10"));
}

} // namespace
