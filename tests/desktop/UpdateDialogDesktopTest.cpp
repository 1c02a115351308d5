// The update dialog at a first start on a real desktop: its first-start page comes up from the
// start-up check, modally over the main window, and the user sees and answers it there.

#include "tests/common/PrivateDesktop.h"
#include "tests/console/ProgramRun.h"

#include "console/Serial.h"
#include "update/QmsAutoUpdate.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

namespace {

struct DesktopCase
{
    const char* Name;
    bool WithoutWindowManager = false;
};

void PrintTo(const DesktopCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

QWidget* ShownPage()
{
    return UpdateAvailableDialog->findChild<QStackedWidget*>(QStringLiteral("cxUpdatePageControl"))->currentWidget();
}

QPoint CentreOf(const char* Button)
{
    auto* widget = UpdateAvailableDialog->findChild<QWidget*>(QString::fromLatin1(Button));
    return widget->mapToGlobal(widget->rect().center());
}

class UpdateDialogOnDesktop : public ::testing::TestWithParam<DesktopCase>, public ProgramRun
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestDesktop()->Screen().isNull()) << "the screen cannot be read";
        ASSERT_TRUE(WindowManagerFramesNewWindows()) << "the window manager frames no new window";
    }
    // The next test finds the desktop as this one did.
    void TearDown() override
    {
        if (GetParam().WithoutWindowManager) {
            ASSERT_TRUE(TestDesktop()->StartWindowManager()) << TestDesktop()->Error().toStdString();
        }
    }
};

TEST_P(UpdateDialogOnDesktop, FirstStartPageIsOnTheScreenOverTheMainWindowAndTakesTheUsersClicks)
{
    constexpr double MostOfIt = 0.9;
    double pageShown = 0;
    double mainWindowShown = 0;
    const auto lookAndAnswer = [&] {
        ASSERT_EQ(UpdateDialogPage(), upNotification);
        // A loaded machine may take its time to map and paint the window.
        (void)QTest::qWaitFor([&] { return (pageShown = ShareOnScreen(ShownPage())) > MostOfIt; }, DesktopWaitMs);
        // The "Step 1" label, beside the dialog.
        mainWindowShown = ShareOnScreen(SerialSetup->Panel41);
        // No start-up check, so nothing reaches the network.
        ASSERT_TRUE(ClickOnDesktop(CentreOf("R2")));
        ASSERT_TRUE(ClickOnDesktop(CentreOf("AutoUpdateNoteCloseBtn")));
    };
    ModalAnswer firstStartPage(
        [&](QWidget*) {
            lookAndAnswer();
            // A failed step must not leave the program waiting in the dialog.
            if (UpdateAvailableDialog->isVisible())
                UpdateAvailableDialog->close(); // as the close box does
        },
        "TUpdateAvailableDialog", 30000);
    // A main window that never reaches the screen runs no start-up check: end the run then.
    QTimer neverShown;
    neverShown.setSingleShot(true);
    QObject::connect(&neverShown, &QTimer::timeout, [&firstStartPage] {
        if (!firstStartPage.Answered() && SerialSetup != nullptr)
            SerialSetup->close();
    });
    neverShown.start(60000);
    const int exitCode = RunProgram(
        [] {
            EXPECT_FALSE(UpdateAvailableDialog->isVisible());
            SerialSetup->close();
        },
        [] {
            if (GetParam().WithoutWindowManager)
                TestDesktop()->StopWindowManager();
        });

    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(firstStartPage.Answered()) << "the first-start page did not come up";
    EXPECT_GT(pageShown, MostOfIt) << "the first-start page is not on the screen as it is painted";
    EXPECT_GT(mainWindowShown, MostOfIt) << "the main window is not on the screen beside the dialog";
    EXPECT_EQ(StoredSetting(QStringLiteral("AutomaticUpdate\\UpdateNotification"), QStringLiteral("FirstTimeStartID")),
              ProgramStartKey)
        << "Close on the first-start page was not taken";
    EXPECT_EQ(
        StoredSetting(QStringLiteral("AutomaticUpdate\\UpdateNotification"), QStringLiteral("UpdateNotification")),
        QStringLiteral("0"))
        << "the choice on the first-start page was not taken";
}

const DesktopCase DesktopCases[] = {{"WithWindowManager"}, {"WithoutWindowManager", true}};

INSTANTIATE_TEST_SUITE_P(FirstStart, UpdateDialogOnDesktop, ::testing::ValuesIn(DesktopCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
