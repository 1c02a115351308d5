// The status bar's notice about log lines that cannot be kept, on a real desktop: with the temp
// folder's disk full it is on the screen in the main window's status bar, painted, and the user's
// click on its close button closes it; it stays closed while lines go on being dropped.

#include "tests/common/FillableDisk.h"
#include "tests/common/PrivateDesktop.h"
#include "tests/console/ProgramRun.h"

#include "console/Serial.h"
#include "platform/forms/StatusNotice.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

namespace {

class DroppedLinesNoticeOnDesktop : public ::testing::Test, public ProgramRun
{
protected:
    void SetUp() override
    {
        StoreUpdateCheckOff();
        ASSERT_FALSE(TestDesktop()->Screen().isNull()) << "the screen cannot be read";
        ASSERT_TRUE(WindowManagerFramesNewWindows()) << "the window manager frames no new window";
    }
};

TEST_F(DroppedLinesNoticeOnDesktop, IsOnTheScreenInTheStatusBarAndTheUsersClickClosesIt)
{
    constexpr double MostOfIt = 0.9;
    FillableDisk disk(QFileInfo(m_folders.TempFolder()).absolutePath());
    int line = 0;
    const auto logLines = [&line](int Count) {
        for (int i = 0; i < Count; ++i)
            SerialSetup->LogLine(QStringLiteral("line %1").arg(line++), 10, false);
    };
    double noticeShown = 0;
    bool inTheStatusBar = false;
    QString told;
    bool closedByTheClick = false;
    bool stayedClosed = false;
    ModalAnswer exitBox([](QWidget* Dialog) { static_cast<QMessageBox*>(Dialog)->accept(); }, "QMessageBox", 60000);
    EXPECT_EQ(RunProgram([&] {
                  TStatusNotice* notice = SerialSetup->DroppedLinesNotice;
                  disk.Fill();
                  for (int i = 0; i < 20 && !SerialSetup->m_rvlDataLog.LinesBeingDropped(); ++i)
                      logLines(100);
                  // A loaded machine may take its time to paint the window.
                  (void)QTest::qWaitFor(
                      [&] { return notice->isVisible() && (noticeShown = ShareOnScreen(notice)) > MostOfIt; },
                      DesktopWaitMs);
                  const QRect statusBar(SerialSetup->Panel2->mapToGlobal(QPoint()), SerialSetup->Panel2->size());
                  inTheStatusBar = statusBar.contains(QRect(notice->mapToGlobal(QPoint()), notice->size()));
                  told = notice->Text();
                  QAbstractButton* close = notice->CloseButton();
                  if (notice->isVisible() && ClickOnDesktop(close->mapToGlobal(close->rect().center())))
                      closedByTheClick = QTest::qWaitFor([notice] { return !notice->isVisible(); }, DesktopWaitMs);
                  logLines(300); // three blocks more, dropped
                  QTest::qWait(100);
                  stayedClosed = !notice->isVisible() && SerialSetup->m_rvlDataLog.LinesBeingDropped();
                  disk.Free(); // the close saves the log
                  SerialSetup->close();
              }),
              0);

    EXPECT_GT(noticeShown, MostOfIt) << "the notice is not on the screen as it is painted";
    EXPECT_TRUE(inTheStatusBar);
    EXPECT_TRUE(told.endsWith(QStringLiteral(" older lines of the log could not be kept (") + disk.Reason() + u')'))
        << told.toStdString();
    EXPECT_TRUE(closedByTheClick) << "the click on its close button did not close the notice";
    EXPECT_TRUE(stayedClosed);
    EXPECT_TRUE(exitBox.Answered()) << "the box at Exit tells of the lost lines";
}

} // namespace
