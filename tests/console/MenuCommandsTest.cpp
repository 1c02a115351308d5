// The commands of the running program's menus, status bar and command buttons: the pages of the
// register-data area, help, the web site, the About box and the update dialog.

#include "tests/common/UrlRecorder.h"
#include "tests/console/ProgramRun.h"

#include "console/Help.h"
#include "console/ProgramInfo.h"
#include "console/Serial.h"
#include "platform/help/HelpWindow.h"
#include "update/QmsAutoUpdate.h"

#include <QFile>
#include <QTest>

namespace {

// Each test runs the whole program once through WhileRunning. The fixture's SetUp runs before that
// run.
class MenuCommandsTest : public ::testing::Test, public ProgramRun
{
protected:
    // With the check off, the start-up sequence shows no first-start page and makes no network
    // check before Action runs.
    void SetUp() override { StoreUpdateCheckOff(); }

    // Runs the program, does Action in its main window once it is the active window, and leaves
    // with File, Exit.
    void WhileRunning(const std::function<void(TSerialSetup&)>& Action)
    {
        // Expectations inside Action are reported from the program's event loop. The run itself
        // must end with exit code 0 after the close.
        EXPECT_EQ(RunProgram([&] {
                      EXPECT_TRUE(QTest::qWaitForWindowActive(SerialSetup));
                      Action(*SerialSetup);
                      SerialSetup->CloseButton->trigger();
                  }),
                  0);
    }
};

TEST_F(MenuCommandsTest, F1OpensTheHelpContents)
{
    if (!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/TVPRO_MB.chm")))
        GTEST_SKIP() << "no help file was built (chmcmd missing)";
    // Stays an empty URL when no help window is visible, so the path check below then fails and
    // prints it.
    QUrl shown;
    WhileRunning([&](TSerialSetup& Window) {
        QTest::keyClick(&Window, Qt::Key_F1);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* help = qobject_cast<HelpWindow*>(window); help && help->isVisible())
                shown = help->Browser()->source();
    });
    EXPECT_TRUE(shown.path().endsWith(QStringLiteral("/HLP_CONTENTS.htm"))) << shown.toString().toStdString();
}

TEST_F(MenuCommandsTest, ViewItemsAndCommandButtonsShowTheirPages)
{
    WhileRunning([](TSerialSetup& W) {
        const struct
        {
            QAction* Item;
            QWidget* Page;
        } views[] = {{W.dxBarButton1, W.ReadRegisters},
                     {W.dxBarButton2, W.WriteRegisters},
                     {W.dxBarButton4, W.cxTabSheet2},
                     {W.dxBarButton3, W.ctsStp3_Data_Log}};
        for (const auto& view : views) {
            view.Item->trigger();
            EXPECT_EQ(W.RegisterDataPanel->currentWidget(), view.Page) << view.Item->text().toStdString();
        }
        // The menu's order (buttons 1, 2, 4, 3) is not the numeric order of the names, so both the
        // list and its order are checked.
        EXPECT_EQ(W.dxBarSubItem3->actions(),
                  (QList<QAction*>{W.dxBarButton1, W.dxBarButton2, W.dxBarButton4, W.dxBarButton3}))
            << "the View menu lists them in page order";

        const struct
        {
            QRadioButton* Command;
            QWidget* Page;
        } commands[] = {{W.Serial_Command_R2, W.WriteRegisters},
                        {W.Serial_Command_R1, W.ReadRegisters},
                        {W.Serial_Command_R3, W.WriteRegisters}};
        // Each command starts from the cxTabSheet2 page, so the page that follows the click comes
        // from the command and not from the previous state. R2 and R3 lead to WriteRegisters, R1
        // to ReadRegisters.
        for (const auto& command : commands) {
            W.dxBarButton4->trigger();
            // The click lands 8 pixels from the left edge at mid-height rather than at the
            // widget's centre.
            QTest::mouseClick(command.Command, Qt::LeftButton, {}, QPoint(8, command.Command->height() / 2));
            EXPECT_TRUE(command.Command->isChecked());
            EXPECT_EQ(W.RegisterDataPanel->currentWidget(), command.Page) << command.Command->text().toStdString();
        }
        // The page changes afterwards without changing the command.
        W.dxBarButton3->trigger();
        EXPECT_TRUE(W.Serial_Command_R3->isChecked());
    });
}

TEST_F(MenuCommandsTest, AboutBoxShowsWithoutBlockingAndClosesWhenTheMainWindowIsClicked)
{
    WhileRunning([](TSerialSetup& Window) {
        Window.btnAboutUs->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowActive(AboutBox));
        // No modal widget while the About box is active means the box does not block the main
        // window.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

        // A click on the main window makes it the active window, as the desktop does, and reaches it.
        Window.activateWindow();
        QTest::mouseClick(Window.MainPanel, Qt::LeftButton);
        // qWaitFor polls until its default timeout, so a box that never hides fails the test here.
        EXPECT_TRUE(QTest::qWaitFor([] { return !AboutBox->isVisible(); }));
    });
}

TEST_F(MenuCommandsTest, VisitUsOnTheWebAndTheStatusBarLinkOpenTheSameAddress)
{
    // The recorder collects the opened addresses in place of a browser, so both commands must give
    // exactly two equal WebSiteUrl entries.
    UrlRecorder browser;
    WhileRunning([](TSerialSetup& Window) {
        Window.btnHomePage->trigger();
        QTest::mouseClick(Window.URL, Qt::LeftButton);
    });
    EXPECT_EQ(browser.opened, (QList<QUrl>{QUrl(WebSiteUrl), QUrl(WebSiteUrl)}));
}

// Page is the expected page index, Caption the expected window title, and CancelButton the object
// name clicked to close the dialog.
struct UpdateCommandCase
{
    const char* Name;
    std::function<void(TSerialSetup&)> Command;
    TUpdatePage Page;
    const char* Caption;
    const char* CancelButton;
};

// Lets gtest name a failing case by Name instead of dumping its bytes.
void PrintTo(const UpdateCommandCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

class UpdateCommandTest : public MenuCommandsTest, public ::testing::WithParamInterface<UpdateCommandCase>
{};

const UpdateCommandCase UpdateCommandCases[] = {
    {"CheckForUpdate", [](TSerialSetup& W) { W.CheckforUpdate->trigger(); }, upCheck, "Check for Update",
     "DoNotCheckBtn"},
    {"UpdateAvailablePanel",
     [](TSerialSetup& W) {
         // Shown by hand, since the update check is stored off and so never shows the panel
         // itself.
         W.STATUSPANEL4->show(); // as after a start-up check that found an update
         QTest::mouseClick(W.STATUSPANEL4, Qt::LeftButton);
     },
     upCheck, "Check for Update", "DoNotCheckBtn"},
    {"AutoUpdateSettings", [](TSerialSetup& W) { W.AutoUpdateSettings1->trigger(); }, upProxy, "Automatic Update",
     "CancelTab8Btn"},
};

INSTANTIATE_TEST_SUITE_P(Commands, UpdateCommandTest, ::testing::ValuesIn(UpdateCommandCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(UpdateCommandTest, OpensTheUpdateDialogModally)
{
    const UpdateCommandCase& test = GetParam();
    // Starts at -1, which UpdateDialogPage also returns when it finds no page control, so an
    // answer that never runs fails the comparison.
    qint32 page = -1;
    QString caption;
    ModalAnswer answer(
        [&](QWidget* Dialog) {
            page = UpdateDialogPage();
            caption = Dialog->windowTitle();
            ClickInUpdateDialog(test.CancelButton);
        },
        "TUpdateAvailableDialog");
    bool returnedAfterTheDialog = false;
    WhileRunning([&](TSerialSetup& Window) {
        test.Command(Window);
        // Read right after Command returns. It is true only if the dialog was already answered and
        // hidden, which shows that the command blocked until the dialog closed.
        returnedAfterTheDialog = answer.Answered() && !UpdateAvailableDialog->isVisible();
    });
    EXPECT_TRUE(returnedAfterTheDialog);
    EXPECT_EQ(page, test.Page);
    EXPECT_EQ(caption, QString::fromLatin1(test.Caption));
}

} // namespace
