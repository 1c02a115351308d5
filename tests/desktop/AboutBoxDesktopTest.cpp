// The About box on a real desktop, opened through the real Help menu with a user's clicks and
// keys: the menu's closing hands the focus back to the main window just as the box appears.

#include "tests/common/PrivateDesktop.h"
#include "tests/console/ProgramRun.h"

#include "console/Help.h"
#include "console/Serial.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include <functional>

namespace {

struct OpenCase
{
    const char* Name;
    // Opens Help, About in the running program as a user does.
    std::function<void(TSerialSetup&)> Open;
    // Ends the window manager once the main window is up: a bare X display, where only the
    // program moves the focus.
    bool WithoutWindowManager = false;
};

void PrintTo(const OpenCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

QPoint CentreOf(QWidget* Widget, const QRect& Area)
{
    return Widget->mapToGlobal(Area.center());
}

void OpenWithTheMouse(TSerialSetup& Window)
{
    QMenuBar* menuBar = Window.menuBar();
    ASSERT_TRUE(ClickOnDesktop(CentreOf(menuBar, menuBar->actionGeometry(Window.siHelp->menuAction()))));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.siHelp, DesktopWaitMs));
    ASSERT_TRUE(ClickOnDesktop(CentreOf(Window.siHelp, Window.siHelp->actionGeometry(Window.btnAboutUs))));
}

// About is the menu's last item: one step up from the first.
void OpenWithTheKeyboard(TSerialSetup& Window)
{
    ASSERT_TRUE(PressKeysOnDesktop({QStringLiteral("alt+h")}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.siHelp, DesktopWaitMs));
    ASSERT_TRUE(PressKeysOnDesktop({QStringLiteral("Up"), QStringLiteral("Return")}));
}

// Counts the times a window is shown: the box may come and go within one pass of events.
class ShowCounter : public QObject
{
public:
    explicit ShowCounter(QWidget* Window) { Window->installEventFilter(this); }
    qint32 Shown = 0;

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override
    {
        Shown += Event->type() == QEvent::Show;
        return false;
    }
};

// Opens the box as Case says, checks that it stays, and closes it as a user moving back to the
// main window does.
void OpenAndLeaveTheBox(const OpenCase& Case)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(SerialSetup, DesktopWaitMs));
    if (Case.WithoutWindowManager) {
        TestDesktop()->StopWindowManager();
        // The window loses its frame and moves; the program hears of it in its own time.
        ASSERT_TRUE(
            QTest::qWaitFor([] { return SerialSetup->frameGeometry() == SerialSetup->geometry(); }, DesktopWaitMs));
    }
    ShowCounter box(AboutBox);
    Case.Open(*SerialSetup);
    ASSERT_TRUE(QTest::qWaitFor([&box] { return box.Shown > 0; }, DesktopWaitMs)) << "Help, About did not show the box";
    // The box takes the focus once the window manager has mapped it; the menu's return of the
    // focus to the main window came before that.
    (void)QTest::qWaitFor([] { return QApplication::activeWindow() == AboutBox || !AboutBox->isVisible(); },
                          DesktopWaitMs);
    ASSERT_TRUE(AboutBox->isVisible()) << "the box closed as it appeared";
    EXPECT_EQ(QApplication::activeWindow(), AboutBox);

    // A click on the main window beside the box (on its "Step 1" label) still closes it.
    QWidget* label = SerialSetup->Panel41;
    const QPoint beside = label->mapToGlobal(label->rect().center());
    ASSERT_FALSE(AboutBox->frameGeometry().contains(beside));
    ASSERT_TRUE(ClickOnDesktop(beside));
    EXPECT_TRUE(QTest::qWaitFor([] { return !AboutBox->isVisible(); }, DesktopWaitMs))
        << "the box stayed while the main window was active";
}

class AboutBoxOnDesktop : public ::testing::TestWithParam<OpenCase>, public ProgramRun
{
protected:
    void SetUp() override { StoreUpdateCheckOff(); }
    // The next test finds the desktop as this one did.
    void TearDown() override
    {
        if (GetParam().WithoutWindowManager) {
            ASSERT_TRUE(TestDesktop()->StartWindowManager()) << TestDesktop()->Error().toStdString();
        }
    }
};

TEST_P(AboutBoxOnDesktop, StaysUpUntilTheUserClicksTheMainWindow)
{
    EXPECT_EQ(RunProgram([] {
                  OpenAndLeaveTheBox(GetParam());
                  SerialSetup->close();
              }),
              0);
}

const OpenCase OpenCases[] = {{"Mouse", OpenWithTheMouse},
                              {"Keyboard", OpenWithTheKeyboard},
                              {"MouseWithoutWindowManager", OpenWithTheMouse, true}};

INSTANTIATE_TEST_SUITE_P(HelpMenu, AboutBoxOnDesktop, ::testing::ValuesIn(OpenCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
