// The warning about a refused state folder on a real desktop: it comes up once the main window is
// on the screen, over it, painted, and takes the user's click.

#include "tests/common/PrivateDesktop.h"
#include "tests/console/ProgramRun.h"

#include "console/Serial.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

class RefusedFolderOnDesktop : public ::testing::Test, public ProgramRun
{
protected:
    void SetUp() override
    {
        StoreUpdateCheckOff();
        ASSERT_FALSE(TestDesktop()->Screen().isNull()) << "the screen cannot be read";
        ASSERT_TRUE(WindowManagerFramesNewWindows()) << "the window manager frames no new window";
    }
};

TEST_F(RefusedFolderOnDesktop, WarningIsOnTheScreenOverTheMainWindowAndTakesTheUsersClick)
{
    constexpr double MostOfIt = 0.9;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), m_folders.TempFolder()));
    double boxShown = 0;
    double mainWindowShown = 0;
    bool overTheMainWindow = false;
    bool closedByTheClick = false;
    ModalAnswer warning(
        [&](QWidget* Dialog) {
            auto* box = static_cast<QMessageBox*>(Dialog);
            // A loaded machine may take its time to map and paint the window.
            (void)QTest::qWaitFor([&] { return (boxShown = ShareOnScreen(box)) > MostOfIt; }, DesktopWaitMs);
            overTheMainWindow = SerialSetup->frameGeometry().contains(box->frameGeometry());
            // The "Step 1" label, beside the box.
            mainWindowShown = ShareOnScreen(SerialSetup->Panel41);
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            ASSERT_NE(ok, nullptr);
            ASSERT_TRUE(ClickOnDesktop(ok->mapToGlobal(ok->rect().center())));
            closedByTheClick = QTest::qWaitFor([box] { return !box->isVisible(); }, DesktopWaitMs);
            // A failed step must not leave the program waiting in the box.
            if (box->isVisible())
                box->reject();
        },
        "QMessageBox", 30000);
    EXPECT_EQ(RunProgram([] { SerialSetup->close(); }), 0);

    ASSERT_TRUE(warning.Answered()) << "no warning came up";
    EXPECT_GT(boxShown, MostOfIt) << "the warning is not on the screen as it is painted";
    EXPECT_TRUE(overTheMainWindow) << "the warning does not lie over the main window";
    EXPECT_GT(mainWindowShown, MostOfIt) << "the main window is not on the screen beside the warning";
    EXPECT_TRUE(closedByTheClick) << "the click on OK did not close the warning";
}

} // namespace
