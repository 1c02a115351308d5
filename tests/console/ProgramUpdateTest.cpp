// An update run from the running program: Help, "Check for update..." leads through the update
// from the loopback update server, and Restart Now ends the program through its main window's
// close, which saves the log and the settings, while the new version starts.

#include "tests/console/ProgramRun.h"
#include "tests/update/ModalScript.h"
#include "tests/update/UpdateFixture.h"

#include "console/Serial.h"
#include "platform/Application.h"
#include "update/QmsAutoUpdate.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {

class ProgramUpdateTest : public UpdateFixture, public ProgramRun
{
public:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        StoreUpdateCheckOff();
    }

    // The update dialog shows Page and is the window the user works in.
    static bool Showing(TUpdatePage Page)
    {
        return UpdateAvailableDialog->isVisible() && QApplication::activeModalWidget() == UpdateAvailableDialog &&
               UpdateDialogPage() == Page;
    }

    static void Step(ModalScript& Script, TUpdatePage Page, const char* Button)
    {
        Script.Step(
            QString::fromLatin1(Button), [Page] { return Showing(Page); }, [Button] { ClickInUpdateDialog(Button); });
    }
};

TEST_F(ProgramUpdateTest, RestartNowEndsTheProgramThroughItsCloseAndStartsTheNewVersion)
{
    ASSERT_TRUE(PublishNewVersion());
    ASSERT_TRUE(StartServer());
    ModalScript script;
    Step(script, upCheck, "CheckforUpdateBtn");
    Step(script, upUpdate, "UpdateNowBtn");
    Step(script, upWhatsNew, "NextBtn");
    Step(script, upFiles, "NextFilesBtn");
    Step(script, upRestart, "RestartBtn");
    bool closedByTheUpdate = false;
    const int exitCode = RunProgram([&] {
        // The test's server, maker's key and program folder in place of the build's.
        Configure(*UpdateAvailableDialog->WebUpdate1);
        SerialSetup->Address->setText(QStringLiteral("17"));
        script.Start();
        SerialSetup->CheckforUpdate->trigger();
        closedByTheUpdate = !SerialSetup->isVisible();
    });

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_TRUE(closedByTheUpdate);
    EXPECT_TRUE(WaitForRestart()) << "the new version was started";
    const QList<LogLine> log = SavedLog();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[log.size() - 2].Text.startsWith(QStringLiteral("End Program: ")));
    EXPECT_EQ(StoredSetting(QStringLiteral("SETUP"), QStringLiteral("ADDRESS")), QStringLiteral("17"));
}

TEST_F(ProgramUpdateTest, UpdateNowThatFindsNothingNewerTakesAwayUpdateAvailable)
{
    ASSERT_TRUE(PublishNewVersion(QStringLiteral("2.0.6.2"))); // the update found at start has been withdrawn
    ASSERT_TRUE(StartServer());
    ModalScript script;
    Step(script, upUpdate, "UpdateNowBtn");
    script.Answer(QStringLiteral("no-update message"), QMessageBox::Ok);
    bool panelShownAfter = true;
    const int exitCode = RunProgram([&] {
        Configure(*UpdateAvailableDialog->WebUpdate1);
        // As after a start-up check that found an update.
        UpdateAvailableDialog->boolUpdateAvailable = true;
        SerialSetup->STATUSPANEL4->setVisible(true);
        script.Start();
        SerialSetup->CheckforUpdate->trigger();
        panelShownAfter = SerialSetup->STATUSPANEL4->isVisible();
        SerialSetup->close();
    });

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_FALSE(panelShownAfter);
}

// A logout (the request that SIGTERM hands to the event loop) while the update waits for the user
// on its what's-new page: the update is given up as Cancel gives it up, nothing in the program's
// folder changes, and the program ends with its session saved.
TEST_F(ProgramUpdateTest, TerminationWhileTheUpdateWaitsForTheUserEndsItWithTheSessionSaved)
{
    ASSERT_TRUE(PublishNewVersion());
    ASSERT_TRUE(StartServer());
    const QMap<QString, QByteArray> before = FolderContents(ProgramFolder());
    ModalScript script;
    Step(script, upCheck, "CheckforUpdateBtn");
    Step(script, upUpdate, "UpdateNowBtn");
    script.Step(
        QStringLiteral("termination"), [] { return Showing(upWhatsNew); }, [] { Application()->Terminate(); });
    const int exitCode = RunProgram([&] {
        Configure(*UpdateAvailableDialog->WebUpdate1);
        SerialSetup->Address->setText(QStringLiteral("17"));
        script.Start();
        SerialSetup->CheckforUpdate->trigger();
    });

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_EQ(FolderContents(ProgramFolder()), before);
    const QList<LogLine> log = SavedLog();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[log.size() - 2].Text.startsWith(QStringLiteral("End Program: ")));
    EXPECT_EQ(StoredSetting(QStringLiteral("SETUP"), QStringLiteral("ADDRESS")), QStringLiteral("17"));
}

} // namespace
