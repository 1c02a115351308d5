/*
 * Drives the update dialog as a user would, against a loopback update server. Each test queues
 * script steps, each pairing a condition on what is showing with an action, plus answers for
 * message boxes, then calls ShowUpdateDialog, during whose modal run the script acts. Afterwards
 * it checks that every step ran, which message texts appeared, the dialog's result, the program
 * folder's files and which files the server was asked for. WizardTest holds the step sequences the
 * tests share. Two tables repeat one test over each way of leaving a page and over each button
 * that is clicked twice.
 */
#include "tests/update/DialogFixture.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Expected message texts are compared whole against what the script records, so any change in
// wording must be made here as well.
const QString HelpFile = QStringLiteral("TVPRO_MB.chm");
const QString NoUpdateText =
    QStringLiteral("No update available, you are currently using the most recent version of this software.");
const QString AbortQuestion = QStringLiteral("Abort update process?");

// Builds the text of a failed check or update: AbortedText("Access Error #1") gives "Update
// aborted : Access Error #1", a blank line, then the advice to check the connection.
QString AbortedText(const QString& Reason)
{
    return QStringLiteral("Update aborted : ") + Reason +
           QStringLiteral("\n\nPlease check your connection or retry at a later time.");
}

// Each helper only appends steps to a script, so the order of helper calls is the order the dialog
// must show its pages and boxes.
class WizardTest : public DialogFixture
{
public:
    // Publishes the new version, serves its help file slowly (so that the download page stays up
    // a while) and prepares the dialog as the program does at start-up.
    void Ready(UpdateServerOptions options = {})
    {
        ASSERT_TRUE(PublishNewVersion());
        options.slow << FilesUrlPath(QStringLiteral("2.0.7.0"), HelpFile);
        ASSERT_TRUE(StartServer(options));
        // The first-start marker must be stored before Initialize, so that the dialog does not
        // open on the notification page.
        MarkStarted();
        Initialize();
        // Replaces the restart handler with one that only records the request;
        // ExpectProgramUntouched and the full-update test read the flag.
        dialog->WebUpdate1->OnQuitForRestart = [this](QObject*) { quitRequested = true; };
    }

    // The help file is arriving: its request has reached the server.
    bool DownloadingHelpFile() const
    {
        // All three must hold: the download page, the help file's name in the label, and a
        // progress value above zero, which shows that some of its bytes have arrived.
        return Showing(upDownload) &&
               Child<QLabel>("lblFileName")->text() == QStringLiteral("Downloading ") + HelpFile &&
               Child<QProgressBar>("ProgressSingleFile")->value() > 0;
    }

    // Steps from the update page to Step, answering every step before it with Next.
    void StepsUpTo(ModalScript& Script, TUpdatePage Step)
    {
        // The update page is always the first step, so the dialog must open there, either through
        // boolUpdateAvailable or through a CheckNow step queued before this one.
        Script.Step(
            QStringLiteral("update page"), [this] { return Showing(upUpdate); }, [this] { Click("UpdateNowBtn"); });
        // Pages are listed in the order the wizard shows them, each with the button that leaves
        // it; the download and restart entries have no button because the loop never clicks them.
        const struct
        {
            TUpdatePage page;
            const char* next;
        } steps[] = {{upWhatsNew, "NextBtn"}, {upFiles, "NextFilesBtn"}, {upDownload, nullptr}, {upRestart, nullptr}};
        // Stops at the entry equal to Step. For example, upRestart queues the update, what's-new
        // and files steps, skips download, and returns at restart; upWhatsNew queues only the
        // update page step.
        for (const auto& s : steps) {
            if (s.page == Step)
                return;
            if (s.page == upDownload)
                continue; // the download page goes by itself
            // The lambdas capture s by value because they run after the loop has ended.
            Script.Step(
                QStringLiteral("page %1").arg(s.page), [this, s] { return Showing(s.page); },
                [this, s] { Click(s.next); });
        }
    }

    // Clicks Check Now as soon as the check page shows; later steps then see the result of the
    // check.
    void CheckNow(ModalScript& Script)
    {
        Script.Step(
            QStringLiteral("check page"), [this] { return Showing(upCheck); }, [this] { Click("CheckforUpdateBtn"); });
    }

    // Check Now where the check fails: the messages shown, the error answered with OK.
    QStringList MessagesOfAFailedCheck()
    {
        // The dialog must open on the check page, since this script's only step waits for it
        // before the error box is answered.
        ModalScript script;
        CheckNow(script);
        script.Answer(QStringLiteral("error message"), QMessageBox::Ok);
        script.Start();
        dialog->ShowUpdateDialog(QString());
        // Pending names the step still waiting, which shows where the dialog stopped.
        EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
        return script.Messages();
    }

    // Abort Update while the help file downloads, the question answered with Answer.
    void AbortDownload(ModalScript& Script, int Answer)
    {
        // The condition holds back the click until the help file is partly downloaded, so the
        // abort lands in the middle of the download.
        Script.Step(
            QStringLiteral("download"), [this] { return DownloadingHelpFile(); }, [this] { Click("AbortUpdateBtn"); });
        // Yes ends the update; Cancel lets the download go on, as
        // AbortAnsweredWithCancelLetsTheDownloadGoOn shows.
        Script.Answer(QStringLiteral("question"), Answer);
    }

    // The installed files unchanged, no staging folder left beside them, and no restart requested.
    void ExpectProgramUntouched() const
    {
        EXPECT_EQ(FolderContents(ProgramFolder()), InstalledFiles());
        EXPECT_EQ(StagingFolders(ProgramFolder()), QStringList());
        EXPECT_FALSE(quitRequested);
    }

    // The information file has been asked for: the check or update that reads it is under way.
    bool InfoRequested() const { return m_server.Requests().contains(QLatin1String(kInfoPath)); }

    // Set only by the OnQuitForRestart handler that Ready installs.
    bool quitRequested = false;
};

// The information file comes slowly, so that the check or the update that reads it runs a while.
UpdateServerOptions SlowInformationFile()
{
    // Used where a second click or a close must come while the information file is still arriving;
    // InfoRequested shows that it has been asked for.
    UpdateServerOptions options;
    options.slow << QLatin1String(kInfoPath);
    return options;
}

TEST_F(WizardTest, CheckNowWithoutANewerVersionSaysSoAndStays)
{
    // Publishes the version already installed, so the check finds nothing newer.
    ASSERT_TRUE(PublishUpdate(MakerKey(), ServerRoot(), QStringLiteral("2.0.6.2"), QStringLiteral("same"),
                              NewVersionFiles(RestartMarker())));
    ASSERT_TRUE(StartServer());
    MarkStarted();
    Initialize();

    ModalScript script;
    CheckNow(script);
    script.Answer(QStringLiteral("no-update message"), QMessageBox::Ok);
    // After the no-update box the dialog stays on the check page; Do Not Check is what closes it.
    script.Step(
        QStringLiteral("check page again"), [this] { return Showing(upCheck); },
        [this] {
            EXPECT_EQ(Child<QLabel>("lblUpdateLabelStatus")->text(),
                      QStringLiteral("Updates might be available for this software."));
            Click("DoNotCheckBtn");
        });
    script.Start();
    // ShowUpdateDialog returns false when no update was taken.
    EXPECT_FALSE(dialog->ShowUpdateDialog(QString()));
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_EQ(script.Messages(), QStringList({NoUpdateText}));
    EXPECT_EQ(dialog->result(), mrCancel);
    EXPECT_FALSE(dialog->boolUpdateAvailable);
}

// Runs the whole path from check through restart, unchecking one file on the way.
TEST_F(WizardTest, AnUpdateIsLedThroughItsPagesAndRestartsTheProgram)
{
    Ready();
    QString downloadLabel;
    ModalScript script;
    CheckNow(script);
    script.Step(
        QStringLiteral("update page"), [this] { return Showing(upUpdate); }, [this] { Click("UpdateNowBtn"); });
    script.Step(
        QStringLiteral("what's new"), [this] { return Showing(upWhatsNew); },
        [this] {
            EXPECT_EQ(Child<QPlainTextEdit>("UpdateInfoMemo")->toPlainText(),
                      QStringLiteral("Faster reads.\nFewer time-outs."));
            // Cancel on the what's-new page stays disabled while the update runs.
            EXPECT_FALSE(Child<QAbstractButton>("CancelBtn")->isEnabled()) << "while the update runs";
            Click("NextBtn");
        });
    script.Step(
        QStringLiteral("files"), [this] { return Showing(upFiles); },
        [this] {
            auto* list = Child<QListWidget>("checklist");
            auto* next = Child<QAbstractButton>("NextFilesBtn");
            // Unchecking all three files drops the count to 0 and disables Next; checking two
            // brings it to 2 and enables Next again.
            ASSERT_EQ(list->count(), 3);
            EXPECT_EQ(list->item(2)->text(), QStringLiteral("plugins/extra.dat"));
            EXPECT_EQ(Child<QLabel>("lblFileCount")->text(), QStringLiteral("3"));
            for (int i = 0; i < 3; ++i)
                list->item(i)->setCheckState(Qt::Unchecked);
            EXPECT_EQ(Child<QLabel>("lblFileCount")->text(), QStringLiteral("0"));
            EXPECT_FALSE(next->isEnabled());
            list->item(0)->setCheckState(Qt::Checked);
            list->item(1)->setCheckState(Qt::Checked);
            EXPECT_EQ(Child<QLabel>("lblFileCount")->text(), QStringLiteral("2"));
            EXPECT_TRUE(next->isEnabled());
            Click("NextFilesBtn");
        });
    script.Step(
        QStringLiteral("download of the help file"), [this] { return DownloadingHelpFile(); },
        [this, &downloadLabel] {
            // The label is kept here and compared after the run, outside the step.
            downloadLabel = Child<QLabel>("lblFileName")->text();
            EXPECT_EQ(Child<QProgressBar>("ProgressSingleFile")->maximum(), 3000);
        });
    script.Step(
        QStringLiteral("restart page"), [this] { return Showing(upRestart); },
        [this] {
            EXPECT_EQ(Child<QProgressBar>("ProgressSingleFile")->value(), 3000);
            // On the restart page the program and help file still hold their installed content;
            // they change only once Restart Now is clicked.
            for (const QString& name : {QStringLiteral("QMTVPRO_MB"), HelpFile})
                EXPECT_EQ(ReadFile(ProgramFolder() + u'/' + name), InstalledFiles()[name])
                    << "nothing replaced before Restart Now";
            Click("RestartBtn");
        });
    script.Start();
    dialog->ShowUpdateDialog(QString());

    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_TRUE(script.Messages().isEmpty()) << script.Messages().join(u'|').toStdString();
    EXPECT_EQ(dialog->result(), mrOk);
    EXPECT_EQ(downloadLabel, QStringLiteral("Downloading ") + HelpFile);
    // The first two entries of NewVersionFiles are the two left checked; the third must be neither
    // installed nor requested from the server.
    const auto files = NewVersionFiles(RestartMarker());
    QMap<QString, QByteArray> expected = InstalledFiles();
    expected[QStringLiteral("QMTVPRO_MB")] = files[0].content;
    expected[HelpFile] = files[1].content;
    EXPECT_EQ(FolderContents(ProgramFolder()), expected) << "the unchecked file is not installed";
    EXPECT_FALSE(m_server.Requests().contains(FilesUrlPath(QStringLiteral("2.0.7.0"), files[2].name))) << "nor fetched";
    EXPECT_TRUE(quitRequested);
    // The restart itself must follow the quit request.
    EXPECT_TRUE(WaitForRestart());
}

// ---- Leaving at every step where the update waits ------------------------------------------------

struct LeaveCase
{
    // Used as the test's name suffix through the generator below and as the name of the script
    // step.
    const char* name;
    // The page to reach before leaving; StepsUpTo queues the steps before it.
    TUpdatePage step;
    // The condition that says the page is ready for the leaving action; for the download page this
    // is mid-download.
    std::function<bool(WizardTest&)> reached;
    // The action that leaves: a button, the close box or Escape.
    std::function<void(WizardTest&)> leave;
    bool asks; // the step asks "Abort update process?" first
};

// Makes gtest print a case by its name rather than as raw bytes.
void PrintTo(const LeaveCase& Case, std::ostream* Out)
{
    *Out << Case.name;
}

class LeaveStepTest : public WizardTest, public ::testing::WithParamInterface<LeaveCase>
{};

TEST_P(LeaveStepTest, EndsTheUpdateWithTheProgramUntouched)
{
    Ready();
    // Makes the dialog open on the update page without a check, which StepsUpTo needs.
    dialog->boolUpdateAvailable = true; // as after a check: the dialog opens on the update page
    const LeaveCase& c = GetParam();
    ModalScript script;
    StepsUpTo(script, c.step);
    script.Step(
        QString::fromLatin1(c.name), [this, &c] { return c.reached(*this); }, [this, &c] { c.leave(*this); });
    if (c.asks)
        script.Answer(QStringLiteral("question"), QMessageBox::Yes);
    script.Start();
    dialog->ShowUpdateDialog(QString());

    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(dialog->result(), mrCancel);
    // Only cases that ask record the abort question; the others must show no message at all.
    EXPECT_EQ(script.Messages(), c.asks ? QStringList({AbortQuestion}) : QStringList());
    ExpectProgramUntouched();
    // The comparison relies on the pages' enum order: the help file is requested only when leaving
    // happens on the download page or later.
    const bool helpFetched = m_server.Requests().contains(FilesUrlPath(QStringLiteral("2.0.7.0"), HelpFile));
    EXPECT_EQ(helpFetched, c.step >= upDownload);
}

// Factories that build a case's condition and action from a page or a button name.
const auto OnPage = [](TUpdatePage Step) { return [Step](WizardTest& T) { return T.Showing(Step); }; };
const auto HelpDownloading = [](WizardTest& T) { return T.DownloadingHelpFile(); };
const auto Click = [](const char* Name) { return [Name](WizardTest& T) { T.Click(Name); }; };
const auto CloseBox = [](WizardTest& T) { T.dialog->close(); };
// Sends Escape to the focused widget when there is one, else to the dialog, as a key press would
// reach it.
const auto Escape = [](WizardTest& T) {
    QWidget* focus = T.dialog->focusWidget();
    QTest::keyClick(focus ? focus : T.dialog.get(), Qt::Key_Escape);
};

// Only Abort Update and Escape on the download page ask before leaving; the close box there leaves
// without a question, like every other way out listed here.
const LeaveCase LeaveCases[] = {
    {"WhatsNewCancel", upWhatsNew, OnPage(upWhatsNew), Click("CancelBtn2"), false},
    {"WhatsNewCloseBox", upWhatsNew, OnPage(upWhatsNew), CloseBox, false},
    {"WhatsNewEscape", upWhatsNew, OnPage(upWhatsNew), Escape, false},
    {"FilesCancel", upFiles, OnPage(upFiles), Click("CancelTab5Btn"), false},
    {"FilesCloseBox", upFiles, OnPage(upFiles), CloseBox, false},
    {"DownloadAbortUpdate", upDownload, HelpDownloading, Click("AbortUpdateBtn"), true},
    {"DownloadEscape", upDownload, HelpDownloading, Escape, true},
    {"DownloadCloseBox", upDownload, HelpDownloading, CloseBox, false},
    {"RestartCancel", upRestart, OnPage(upRestart), Click("CancelTab7Btn"), false},
    {"RestartCloseBox", upRestart, OnPage(upRestart), CloseBox, false},
};

// Names each instance after its case, for example
// Steps/LeaveStepTest.EndsTheUpdateWithTheProgramUntouched/WhatsNewCancel.
INSTANTIATE_TEST_SUITE_P(Steps, LeaveStepTest, ::testing::ValuesIn(LeaveCases),
                         [](const ::testing::TestParamInfo<LeaveCase>& Info) { return std::string(Info.param.name); });

TEST_F(WizardTest, AbortAnsweredWithCancelLetsTheDownloadGoOn)
{
    Ready();
    dialog->boolUpdateAvailable = true;
    ModalScript script;
    StepsUpTo(script, upDownload);
    AbortDownload(script, QMessageBox::Cancel);
    // Reaching the restart page shows the download went on after Cancel; cancelling there still
    // leaves the installed files as they were.
    script.Step(
        QStringLiteral("restart page"), [this] { return Showing(upRestart); }, [this] { Click("CancelTab7Btn"); });
    script.Start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_EQ(script.Messages(), QStringList({AbortQuestion}));
    ExpectProgramUntouched();
}

// ---- Failures ------------------------------------------------------------------------------------

TEST_F(WizardTest, AFailedCheckIsReportedOnceAndClosesTheDialog)
{
    UpdateServerOptions options;
    // The server expects another password than the default account that Initialize passes, so the
    // check is refused.
    options.password = QStringLiteral("not the account's");
    Ready(options);
    // A single message in the list shows the failure is reported once.
    EXPECT_EQ(MessagesOfAFailedCheck(), QStringList({AbortedText(QStringLiteral("Access Error #1"))}));
    EXPECT_TRUE(Closed());
    EXPECT_EQ(dialog->result(), mrCancel);
}

TEST_F(WizardTest, ABuildWithoutAnUpdateKeySaysSoInsteadOfBlamingTheConnection)
{
    Ready();
    // An empty public key produces its own message in place of the connection advice.
    dialog->WebUpdate1->SetPublicKey({});
    EXPECT_EQ(MessagesOfAFailedCheck(),
              QStringList({QStringLiteral("Update aborted : Signature Error #11\n\nThis build of the program has no "
                                          "update key: it accepts no update.")}));
    EXPECT_TRUE(Closed());
}

TEST_F(WizardTest, AFailedUpdateIsReportedOnceAndChangesNothing)
{
    Ready();
    // Replaces the served help file after publishing, so its content no longer matches what was
    // published and the download is rejected.
    WriteFile(ServerRoot() + FilesUrlPath(QStringLiteral("2.0.7.0"), HelpFile), QByteArray(3000, 'x'));
    ModalScript script;
    // CheckNow comes first because Ready leaves the dialog opening on the check page; StepsUpTo
    // then leads from the update page to the download.
    CheckNow(script);
    StepsUpTo(script, upDownload);
    script.Answer(QStringLiteral("error message"), QMessageBox::Ok);
    script.Start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_EQ(script.Messages(), QStringList({AbortedText(QStringLiteral("Incorrect Source Error #10"))}));
    EXPECT_TRUE(Closed());
    ExpectProgramUntouched();
}

TEST_F(WizardTest, AfterAbortUpdateNowWithoutANewCheckReportsNoFailure)
{
    Ready();
    dialog->boolUpdateAvailable = true;
    {
        ModalScript script;
        StepsUpTo(script, upDownload);
        AbortDownload(script, QMessageBox::Yes);
        script.Start();
        dialog->ShowUpdateDialog(QString());
        EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    }
    // With the help file gone from the server, no new download of it could succeed; the second
    // showing must still end closed, with no message and no change.
    QFile::remove(ServerRoot() + FilesUrlPath(QStringLiteral("2.0.7.0"), HelpFile));
    ModalScript again;
    StepsUpTo(again, upDownload);
    again.Start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(again.Finished()) << again.Pending().toStdString();
    EXPECT_TRUE(again.Messages().isEmpty()) << again.Messages().join(u'|').toStdString();
    EXPECT_TRUE(Closed());
    ExpectProgramUntouched();
}

// ---- Clicks while a check or an update runs -------------------------------------------------------

struct SecondClickCase
{
    const char* name;
    // Sets boolUpdateAvailable, and with it the page the dialog opens on.
    bool updateKnown; // the dialog opens on the update page
    TUpdatePage page;
    const char* button;
    // The page the first click leads to once the slow information file has arrived.
    TUpdatePage next; // where the first click leads
    // The button that closes the dialog from the next page.
    const char* leave;
    // Whether CancelBtn is enabled when the next page shows.
    bool cancelEnabledThen; // the update page's Cancel, seen on the next page
};

void PrintTo(const SecondClickCase& Case, std::ostream* Out)
{
    *Out << Case.name;
}

class SecondClickTest : public WizardTest, public ::testing::WithParamInterface<SecondClickCase>
{};

TEST_P(SecondClickTest, IsIgnoredWhileTheFirstRuns)
{
    // The slow information file keeps the first click's work running while the second click
    // arrives.
    Ready(SlowInformationFile());
    const SecondClickCase& c = GetParam();
    dialog->boolUpdateAvailable = c.updateKnown;
    // Starts opposite to the expected value, so the final comparison fails if the next-page step
    // never ran.
    bool cancelEnabled = !c.cancelEnabledThen;
    ModalScript script;
    script.Step(
        QStringLiteral("first click"), [&] { return Showing(c.page); }, [&] { Click(c.button); });
    script.Step(
        QStringLiteral("second click"), [&] { return Showing(c.page) && InfoRequested(); }, [&] { Click(c.button); });
    script.Step(
        QStringLiteral("next page"), [&] { return Showing(c.next); },
        [&] {
            cancelEnabled = Child<QPushButton>("CancelBtn")->isEnabled();
            Click(c.leave);
        });
    script.Start();
    dialog->ShowUpdateDialog(QString());

    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_TRUE(script.Messages().isEmpty()) << script.Messages().join(u'|').toStdString();
    EXPECT_EQ(cancelEnabled, c.cancelEnabledThen);
    // True in both cases: the check found the update, and the Update Now case began with it set.
    EXPECT_TRUE(dialog->boolUpdateAvailable);
    EXPECT_TRUE(Closed());
    ExpectProgramUntouched();
}

// Check Now leads to the update page, whose Cancel is enabled; Update Now leads to what's new,
// where Cancel is disabled while the update runs.
const SecondClickCase SecondClickCases[] = {
    {"CheckNow", false, upCheck, "CheckforUpdateBtn", upUpdate, "CancelBtn", true},
    {"UpdateNow", true, upUpdate, "UpdateNowBtn", upWhatsNew, "CancelBtn2", false},
};

// Names each instance after its case, for example
// Buttons/SecondClickTest.IsIgnoredWhileTheFirstRuns/CheckNow.
INSTANTIATE_TEST_SUITE_P(Buttons, SecondClickTest, ::testing::ValuesIn(SecondClickCases),
                         [](const ::testing::TestParamInfo<SecondClickCase>& Info) {
                             return std::string(Info.param.name);
                         });

TEST_F(WizardTest, ClosingTheWindowDuringCheckNowSaysNothing)
{
    Ready(SlowInformationFile());
    ModalScript script;
    CheckNow(script);
    // Closing while the information file is still on its way must end the check without any
    // message box.
    script.Step(
        QStringLiteral("close box while checking"), [this] { return Showing(upCheck) && InfoRequested(); },
        [this] { dialog->close(); });
    script.Start();
    dialog->ShowUpdateDialog(QString());

    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_TRUE(script.Messages().isEmpty()) << script.Messages().join(u'|').toStdString();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(dialog->result(), mrCancel);
}

TEST_F(WizardTest, UpdateNowThatFindsNothingNewerSaysSoAndNoLongerOffersTheUpdate)
{
    Ready();
    ModalScript script;
    CheckNow(script);
    script.Step(
        QStringLiteral("update page"), [this] { return Showing(upUpdate); },
        [this] {
            // Meanwhile the update has been withdrawn: the information file of the installed version is back.
            ASSERT_TRUE(PublishUpdate(MakerKey(), ServerRoot(), QStringLiteral("2.0.6.2"), QStringLiteral("same"),
                                      NewVersionFiles(RestartMarker())));
            // Update Now reads the information file again and now finds only the installed
            // version.
            Click("UpdateNowBtn");
        });
    script.Answer(QStringLiteral("no-update message"), QMessageBox::Ok);
    script.Start();
    dialog->ShowUpdateDialog(QString());

    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_EQ(script.Messages(), QStringList({NoUpdateText}));
    EXPECT_TRUE(Closed());
    // The update is no longer offered, so the next showing opens on the check page, as the second
    // script checks.
    EXPECT_FALSE(dialog->boolUpdateAvailable);
    ExpectProgramUntouched();

    ModalScript again;
    again.Step(
        QStringLiteral("check page"), [this] { return Showing(upCheck); }, [this] { Click("DoNotCheckBtn"); });
    again.Start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(again.Finished()) << "the next showing opens on the check page: " << again.Pending().toStdString();
}

} // namespace
