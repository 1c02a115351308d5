// The About box on a real desktop, opened through the real Help menu with a user's clicks and
// keys: the menu's closing hands the focus back to the main window just as the box appears.

#include "tests/common/PrivateDesktop.h"
#include "tests/console/ProgramRun.h"

#include "console/Help.h"
#include "console/Serial.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <functional>

namespace {

struct OpenCase
{
    const char* Name;
    // Open the Help menu in the running program, and choose About in it, as a user does; false
    // when the input could not be sent.
    std::function<bool(TSerialSetup&)> OpenMenu;
    std::function<bool(TSerialSetup&)> ChooseAbout;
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

bool OpenMenuWithTheMouse(TSerialSetup& Window)
{
    QMenuBar* menuBar = Window.menuBar();
    return ClickOnDesktop(CentreOf(menuBar, menuBar->actionGeometry(Window.siHelp->menuAction())));
}

bool ChooseAboutWithTheMouse(TSerialSetup& Window)
{
    return ClickOnDesktop(CentreOf(Window.siHelp, Window.siHelp->actionGeometry(Window.btnAboutUs)));
}

bool OpenMenuWithTheKeyboard(TSerialSetup& /*Window*/)
{
    return PressKeysOnDesktop({QStringLiteral("alt+h")});
}

// About is the menu's last item: one step up from the first.
bool ChooseAboutWithTheKeyboard(TSerialSetup& /*Window*/)
{
    return PressKeysOnDesktop({QStringLiteral("Up"), QStringLiteral("Return")});
}

// Counts the times the focus comes to a menu's window.
class MenuFocusCounter : public QObject
{
public:
    explicit MenuFocusCounter(QMenu* Menu) : m_menu(Menu) { QCoreApplication::instance()->installEventFilter(this); }
    qint32 FocusIns = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        FocusIns += Event->type() == QEvent::FocusIn && Watched == m_menu->windowHandle();
        return false;
    }

private:
    QMenu* m_menu;
};

// The menu takes the focus from the main window as it opens, and Qt closes its menus once the
// focus has left its windows for a tenth of a second. On a loaded machine the menu's focus-in can
// come later than that, and the menu closes as it opened: a user then opens it again.
bool OpenTheHelpMenu(TSerialSetup& Window, const OpenCase& Case)
{
    constexpr qint32 Attempts = 3;
    const MenuFocusCounter focus(Window.siHelp);
    for (qint32 attempt = 0; attempt < Attempts; ++attempt) {
        const qint32 focusIns = focus.FocusIns;
        if (!Case.OpenMenu(Window))
            return false;
        if (QTest::qWaitFor([&] { return focus.FocusIns > focusIns; }, DesktopWaitMs) && Window.siHelp->isVisible())
            return QTest::qWaitForWindowExposed(Window.siHelp, DesktopWaitMs);
    }
    return false;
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
    ASSERT_TRUE(OpenTheHelpMenu(*SerialSetup, Case)) << "the Help menu did not open";
    ASSERT_TRUE(Case.ChooseAbout(*SerialSetup));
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

const OpenCase OpenCases[] = {{"Mouse", OpenMenuWithTheMouse, ChooseAboutWithTheMouse},
                              {"Keyboard", OpenMenuWithTheKeyboard, ChooseAboutWithTheKeyboard},
                              {"MouseWithoutWindowManager", OpenMenuWithTheMouse, ChooseAboutWithTheMouse, true}};

INSTANTIATE_TEST_SUITE_P(HelpMenu, AboutBoxOnDesktop, ::testing::ValuesIn(OpenCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
