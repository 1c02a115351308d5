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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.siHelp));
    ASSERT_TRUE(ClickOnDesktop(CentreOf(Window.siHelp, Window.siHelp->actionGeometry(Window.btnAboutUs))));
}

// About is the menu's last item: one step up from the first.
void OpenWithTheKeyboard(TSerialSetup& Window)
{
    ASSERT_TRUE(PressKeysOnDesktop({QStringLiteral("alt+h")}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.siHelp));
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(SerialSetup));
    ShowCounter box(AboutBox);
    Case.Open(*SerialSetup);
    ASSERT_TRUE(QTest::qWaitFor([&box] { return box.Shown > 0; })) << "Help, About did not show the box";
    // The box takes the focus once the window manager has mapped it; the menu's return of the
    // focus to the main window came before that.
    (void)QTest::qWaitFor([] { return QApplication::activeWindow() == AboutBox || !AboutBox->isVisible(); });
    ASSERT_TRUE(AboutBox->isVisible()) << "the box closed as it appeared";
    EXPECT_EQ(QApplication::activeWindow(), AboutBox);

    // A click on the main window's title bar, beside the box, still closes it.
    const QRect frame = SerialSetup->frameGeometry();
    const QPoint titleBar(frame.left() + 40, (frame.top() + SerialSetup->geometry().top()) / 2);
    ASSERT_GT(SerialSetup->geometry().top(), frame.top() + 4) << "the window manager gave it a title bar";
    ASSERT_FALSE(AboutBox->frameGeometry().contains(titleBar));
    ASSERT_TRUE(ClickOnDesktop(titleBar));
    EXPECT_TRUE(QTest::qWaitFor([] { return !AboutBox->isVisible(); }))
        << "the box stayed while the main window was active";
}

class AboutBoxOnDesktop : public ::testing::TestWithParam<OpenCase>, public ProgramRun
{
protected:
    void SetUp() override { StoreUpdateCheckOff(); }
};

TEST_P(AboutBoxOnDesktop, StaysUpUntilTheUserClicksTheMainWindow)
{
    EXPECT_EQ(RunProgram([] {
                  OpenAndLeaveTheBox(GetParam());
                  SerialSetup->close();
              }),
              0);
}

const OpenCase OpenCases[] = {{"Mouse", OpenWithTheMouse}, {"Keyboard", OpenWithTheKeyboard}};

INSTANTIATE_TEST_SUITE_P(HelpMenu, AboutBoxOnDesktop, ::testing::ValuesIn(OpenCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
