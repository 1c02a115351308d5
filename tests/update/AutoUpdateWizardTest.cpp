#include "tests/update/DialogFixture.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString HelpFile = QStringLiteral("TVPRO_MB.chm");
const QString NoUpdateText =
    QStringLiteral("No update available, you are currently using the most recent version of this software.");
const QString AbortQuestion = QStringLiteral("Abort update process?");

QString AbortedText(const QString& Reason)
{
    return QStringLiteral("Update aborted : ") + Reason +
           QStringLiteral("\n\nPlease check your connection or retry at a later time.");
}

class WizardTest : public DialogFixture
{
public:
    // Publishes the new version, serves its help file slowly (so that the download page stays up
    // a while) and prepares the dialog as the program does at start-up.
    void ready(UpdateServerOptions options = {})
    {
        ASSERT_TRUE(publishNewVersion());
        options.slow << filesUrlPath(QStringLiteral("2.0.7.0"), HelpFile);
        ASSERT_TRUE(startServer(options));
        markStarted();
        initialize();
        dialog->WebUpdate1->OnQuitForRestart = [this](QObject*) { quitRequested = true; };
    }

    // The help file is arriving: its request has reached the server.
    bool downloadingHelpFile() const
    {
        return showing(upDownload) &&
               child<QLabel>("lblFileName")->text() == QStringLiteral("Downloading ") + HelpFile &&
               child<QProgressBar>("ProgressSingleFile")->value() > 0;
    }

    // Steps from the update page to Step, answering every step before it with Next.
    void stepsUpTo(ModalScript& Script, TUpdatePage Step)
    {
        Script.step(
            QStringLiteral("update page"), [this] { return showing(upUpdate); }, [this] { click("UpdateNowBtn"); });
        const struct
        {
            TUpdatePage page;
            const char* next;
        } steps[] = {{upWhatsNew, "NextBtn"}, {upFiles, "NextFilesBtn"}, {upDownload, nullptr}, {upRestart, nullptr}};
        for (const auto& s : steps) {
            if (s.page == Step)
                return;
            if (s.page == upDownload)
                continue; // the download page goes by itself
            Script.step(
                QStringLiteral("page %1").arg(s.page), [this, s] { return showing(s.page); },
                [this, s] { click(s.next); });
        }
    }

    void checkNow(ModalScript& Script)
    {
        Script.step(
            QStringLiteral("check page"), [this] { return showing(upCheck); }, [this] { click("CheckforUpdateBtn"); });
    }

    // Abort Update while the help file downloads, the question answered with Answer.
    void abortDownload(ModalScript& Script, int Answer)
    {
        Script.step(
            QStringLiteral("download"), [this] { return downloadingHelpFile(); }, [this] { click("AbortUpdateBtn"); });
        Script.answer(QStringLiteral("question"), Answer);
    }

    void ExpectProgramUntouched() const
    {
        EXPECT_EQ(folderContents(programFolder()), installedFiles());
        EXPECT_EQ(stagingFolders(programFolder()), QStringList());
        EXPECT_FALSE(quitRequested);
    }

    bool quitRequested = false;
};

TEST_F(WizardTest, CheckNowWithoutANewerVersionSaysSoAndStays)
{
    ASSERT_TRUE(publishUpdate(makerKey(), serverRoot(), QStringLiteral("2.0.6.2"), QStringLiteral("same"),
                              newVersionFiles(restartMarker())));
    ASSERT_TRUE(startServer());
    markStarted();
    initialize();

    ModalScript script;
    checkNow(script);
    script.answer(QStringLiteral("no-update message"), QMessageBox::Ok);
    script.step(
        QStringLiteral("check page again"), [this] { return showing(upCheck); },
        [this] {
            EXPECT_EQ(child<QLabel>("lblUpdateLabelStatus")->text(),
                      QStringLiteral("Updates might be available for this software."));
            click("DoNotCheckBtn");
        });
    script.start();
    EXPECT_FALSE(dialog->ShowUpdateDialog(QString()));
    EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    EXPECT_EQ(script.messages(), QStringList({NoUpdateText}));
    EXPECT_EQ(dialog->result(), mrCancel);
    EXPECT_FALSE(dialog->boolUpdateAvailable);
}

TEST_F(WizardTest, AnUpdateIsLedThroughItsPagesAndRestartsTheProgram)
{
    ready();
    QString downloadLabel;
    ModalScript script;
    checkNow(script);
    script.step(
        QStringLiteral("update page"), [this] { return showing(upUpdate); }, [this] { click("UpdateNowBtn"); });
    script.step(
        QStringLiteral("what's new"), [this] { return showing(upWhatsNew); },
        [this] {
            EXPECT_EQ(child<QPlainTextEdit>("UpdateInfoMemo")->toPlainText(),
                      QStringLiteral("Faster reads.\nFewer time-outs."));
            EXPECT_FALSE(child<QAbstractButton>("CancelBtn")->isEnabled()) << "while the update runs";
            click("NextBtn");
        });
    script.step(
        QStringLiteral("files"), [this] { return showing(upFiles); },
        [this] {
            auto* list = child<QListWidget>("checklist");
            auto* next = child<QAbstractButton>("NextFilesBtn");
            ASSERT_EQ(list->count(), 3);
            EXPECT_EQ(list->item(2)->text(), QStringLiteral("plugins/extra.dat"));
            EXPECT_EQ(child<QLabel>("lblFileCount")->text(), QStringLiteral("3"));
            for (int i = 0; i < 3; ++i)
                list->item(i)->setCheckState(Qt::Unchecked);
            EXPECT_EQ(child<QLabel>("lblFileCount")->text(), QStringLiteral("0"));
            EXPECT_FALSE(next->isEnabled());
            list->item(0)->setCheckState(Qt::Checked);
            list->item(1)->setCheckState(Qt::Checked);
            EXPECT_EQ(child<QLabel>("lblFileCount")->text(), QStringLiteral("2"));
            EXPECT_TRUE(next->isEnabled());
            click("NextFilesBtn");
        });
    script.step(
        QStringLiteral("download of the help file"), [this] { return downloadingHelpFile(); },
        [this, &downloadLabel] {
            downloadLabel = child<QLabel>("lblFileName")->text();
            EXPECT_EQ(child<QProgressBar>("ProgressSingleFile")->maximum(), 3000);
        });
    script.step(
        QStringLiteral("restart page"), [this] { return showing(upRestart); },
        [this] {
            EXPECT_EQ(child<QProgressBar>("ProgressSingleFile")->value(), 3000);
            for (const QString& name : {QStringLiteral("QMTVPRO_MB"), HelpFile})
                EXPECT_EQ(readFile(programFolder() + u'/' + name), installedFiles()[name])
                    << "nothing replaced before Restart Now";
            click("RestartBtn");
        });
    script.start();
    dialog->ShowUpdateDialog(QString());

    EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    EXPECT_TRUE(script.messages().isEmpty()) << script.messages().join(u'|').toStdString();
    EXPECT_EQ(dialog->result(), mrOk);
    EXPECT_EQ(downloadLabel, QStringLiteral("Downloading ") + HelpFile);
    const auto files = newVersionFiles(restartMarker());
    QMap<QString, QByteArray> expected = installedFiles();
    expected[QStringLiteral("QMTVPRO_MB")] = files[0].content;
    expected[HelpFile] = files[1].content;
    EXPECT_EQ(folderContents(programFolder()), expected) << "the unchecked file is not installed";
    EXPECT_FALSE(m_server.requests().contains(filesUrlPath(QStringLiteral("2.0.7.0"), files[2].name))) << "nor fetched";
    EXPECT_TRUE(quitRequested);
    EXPECT_TRUE(waitForRestart());
}

// ---- Leaving at every step where the update waits ------------------------------------------------

struct LeaveCase
{
    const char* name;
    TUpdatePage step;
    std::function<bool(WizardTest&)> reached;
    std::function<void(WizardTest&)> leave;
    bool asks; // the step asks "Abort update process?" first
};

void PrintTo(const LeaveCase& Case, std::ostream* Out)
{
    *Out << Case.name;
}

class LeaveStepTest : public WizardTest, public ::testing::WithParamInterface<LeaveCase>
{};

TEST_P(LeaveStepTest, EndsTheUpdateWithTheProgramUntouched)
{
    ready();
    dialog->boolUpdateAvailable = true; // as after a check: the dialog opens on the update page
    const LeaveCase& c = GetParam();
    ModalScript script;
    stepsUpTo(script, c.step);
    script.step(
        QString::fromLatin1(c.name), [this, &c] { return c.reached(*this); }, [this, &c] { c.leave(*this); });
    if (c.asks)
        script.answer(QStringLiteral("question"), QMessageBox::Yes);
    script.start();
    dialog->ShowUpdateDialog(QString());

    EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    EXPECT_TRUE(closed());
    EXPECT_EQ(dialog->result(), mrCancel);
    EXPECT_EQ(script.messages(), c.asks ? QStringList({AbortQuestion}) : QStringList());
    ExpectProgramUntouched();
    const bool helpFetched = m_server.requests().contains(filesUrlPath(QStringLiteral("2.0.7.0"), HelpFile));
    EXPECT_EQ(helpFetched, c.step >= upDownload);
}

const auto Page = [](TUpdatePage Step) { return [Step](WizardTest& T) { return T.showing(Step); }; };
const auto HelpDownloading = [](WizardTest& T) { return T.downloadingHelpFile(); };
const auto Click = [](const char* Name) { return [Name](WizardTest& T) { T.click(Name); }; };
const auto CloseBox = [](WizardTest& T) { T.dialog->close(); };
const auto Escape = [](WizardTest& T) {
    QWidget* focus = T.dialog->focusWidget();
    QTest::keyClick(focus ? focus : T.dialog.get(), Qt::Key_Escape);
};

const LeaveCase LeaveCases[] = {
    {"WhatsNewCancel", upWhatsNew, Page(upWhatsNew), Click("CancelBtn2"), false},
    {"WhatsNewCloseBox", upWhatsNew, Page(upWhatsNew), CloseBox, false},
    {"WhatsNewEscape", upWhatsNew, Page(upWhatsNew), Escape, false},
    {"FilesCancel", upFiles, Page(upFiles), Click("CancelTab5Btn"), false},
    {"FilesCloseBox", upFiles, Page(upFiles), CloseBox, false},
    {"DownloadAbortUpdate", upDownload, HelpDownloading, Click("AbortUpdateBtn"), true},
    {"DownloadEscape", upDownload, HelpDownloading, Escape, true},
    {"DownloadCloseBox", upDownload, HelpDownloading, CloseBox, false},
    {"RestartCancel", upRestart, Page(upRestart), Click("CancelTab7Btn"), false},
    {"RestartCloseBox", upRestart, Page(upRestart), CloseBox, false},
};

INSTANTIATE_TEST_SUITE_P(Steps, LeaveStepTest, ::testing::ValuesIn(LeaveCases),
                         [](const ::testing::TestParamInfo<LeaveCase>& Info) { return std::string(Info.param.name); });

TEST_F(WizardTest, AbortAnsweredWithCancelLetsTheDownloadGoOn)
{
    ready();
    dialog->boolUpdateAvailable = true;
    ModalScript script;
    stepsUpTo(script, upDownload);
    abortDownload(script, QMessageBox::Cancel);
    script.step(
        QStringLiteral("restart page"), [this] { return showing(upRestart); }, [this] { click("CancelTab7Btn"); });
    script.start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    EXPECT_EQ(script.messages(), QStringList({AbortQuestion}));
    ExpectProgramUntouched();
}

// ---- Failures ------------------------------------------------------------------------------------

TEST_F(WizardTest, AFailedCheckIsReportedOnceAndClosesTheDialog)
{
    UpdateServerOptions options;
    options.password = QStringLiteral("not the account's");
    ready(options);
    ModalScript script;
    checkNow(script);
    script.answer(QStringLiteral("error message"), QMessageBox::Ok);
    script.start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    EXPECT_EQ(script.messages(), QStringList({AbortedText(QStringLiteral("Access Error #1"))}));
    EXPECT_TRUE(closed());
    EXPECT_EQ(dialog->result(), mrCancel);
}

TEST_F(WizardTest, AFailedUpdateIsReportedOnceAndChangesNothing)
{
    ready();
    writeFile(serverRoot() + filesUrlPath(QStringLiteral("2.0.7.0"), HelpFile), QByteArray(3000, 'x'));
    ModalScript script;
    checkNow(script);
    stepsUpTo(script, upDownload);
    script.answer(QStringLiteral("error message"), QMessageBox::Ok);
    script.start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    EXPECT_EQ(script.messages(), QStringList({AbortedText(QStringLiteral("Incorrect Source Error #10"))}));
    EXPECT_TRUE(closed());
    ExpectProgramUntouched();
}

TEST_F(WizardTest, AfterAbortUpdateNowWithoutANewCheckReportsNoFailure)
{
    ready();
    dialog->boolUpdateAvailable = true;
    {
        ModalScript script;
        stepsUpTo(script, upDownload);
        abortDownload(script, QMessageBox::Yes);
        script.start();
        dialog->ShowUpdateDialog(QString());
        EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    }
    QFile::remove(serverRoot() + filesUrlPath(QStringLiteral("2.0.7.0"), HelpFile));
    ModalScript again;
    stepsUpTo(again, upDownload);
    again.start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(again.finished()) << again.pending().toStdString();
    EXPECT_TRUE(again.messages().isEmpty()) << again.messages().join(u'|').toStdString();
    EXPECT_TRUE(closed());
    ExpectProgramUntouched();
}

} // namespace
