/*
 * Drives the automatic-update dialog through its first-start notification page, its start-up check
 * and its proxy page, checking what each step stores under the notification and proxy sections and
 * what reaches the WebUpdate1 component. Pages and checks block in their own event loop, so a test
 * first queues a ModalScript of steps, each waiting for a condition such as the page showing and
 * then acting, starts it, and only then makes the blocking call; Finished and Pending tell which
 * steps ran. Recreate and Initialize rebuild the dialog from stored values, which carry over
 * between them; Store and Stored set and read those values, and the fixture's server lists the
 * requests a check made.
 */
#include "tests/update/DialogFixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using SettingsTest = DialogFixture;

// Label of the single watch step; Finished() becomes true only once that step has run.
const QString ModalWindowShown = QStringLiteral("a window that should not come");

// A script whose only step closes any window that comes up: Finished() tells that one came.
void WatchForWindows(ModalScript& Script)
{
    // Any modal widget fires the step; a QMessageBox is a QDialog too, so reject() also closes
    // message boxes, while a modal widget that is not a dialog stays open.
    Script.Step(
        ModalWindowShown, [] { return QApplication::activeModalWidget() != nullptr; },
        [] {
            if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                window->reject();
        });
    // Started before the blocking call under test so the step can run inside that call's event
    // loop.
    Script.Start();
}

TEST_F(SettingsTest, FirstStartStoresTheCheckAndAsksBeforeItRuns)
{
    ASSERT_TRUE(StartServer());
    // A new version is published, so any request made during the first start would show in the
    // server's list.
    ASSERT_TRUE(PublishNewVersion());
    Initialize();

    // Before any choice the start-up check is stored as on and the page is due; the proxy edits
    // show port 8080 with the proxy off.
    EXPECT_EQ(Stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("1"));
    EXPECT_TRUE(dialog->AuFirstTimeStart);
    EXPECT_EQ(Child<QLineEdit>("ProxyPortNumber")->text(), QStringLiteral("8080"));
    EXPECT_FALSE(Child<QCheckBox>("UseProxy")->isChecked());

    ModalScript script;
    // The first step picks R2, the manual-check choice; the second waits until that shows, then
    // leaves by the page's close button.
    script.Step(
        QStringLiteral("notification page"), [this] { return Showing(upNotification); }, [this] { Click("R2"); });
    script.Step(
        QStringLiteral("manual checks chosen"), [this] { return Child<QRadioButton>("R2")->isChecked(); },
        [this] { Click("AutoUpdateNoteCloseBtn"); });
    script.Start();
    // Returns false since the choice just stored turns the check off, so no request is sent.
    EXPECT_FALSE(dialog->CheckForUpdateAuto(false));
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();

    EXPECT_EQ(Stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("0"));
    // Leaving by the button stores the start key as marker, which ends the first-start state.
    EXPECT_EQ(Stored(kNotificationSection, QStringLiteral("FirstTimeStartID")), kStartKey);
    EXPECT_FALSE(dialog->AuFirstTimeStart);
    EXPECT_TRUE(m_server.Requests().isEmpty()) << "no check while the start-up check is off";

    // The next start: no page, no check.
    Recreate();
    Initialize();
    ModalScript watch;
    WatchForWindows(watch);
    // With the marker stored and the check off, no window comes and nothing is requested.
    EXPECT_FALSE(dialog->CheckForUpdateAuto(false));
    EXPECT_FALSE(watch.Finished()) << "a window came up";
    EXPECT_TRUE(m_server.Requests().isEmpty());
}

TEST_F(SettingsTest, TheNotificationPageComesUntilTheStoredMarkerIsTheStartKey)
{
    const struct
    {
        const char* stored; // null: no marker
        bool due;
    } cases[] = {{nullptr, true},
                 {"TELLVANEPRO_MBRTU001", false},
                 {"tellvanepro_mbrtu001", true},
                 {"TELLVANEPRO_MBRTU000", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no marker");
        // The comma operator keeps both calls under the if, and the marker under test is written
        // after MarkStarted. Stored values carry over between cases, so the no-marker case must
        // come first.
        if (c.stored)
            MarkStarted(),
                Store(kNotificationSection, QStringLiteral("FirstTimeStartID"), QString::fromLatin1(c.stored));
        Recreate();
        // Initialize reads the stored marker into AuFirstTimeStart.
        Initialize();
        EXPECT_EQ(dialog->AuFirstTimeStart, c.due);
    }
}

TEST_F(SettingsTest, ClosingTheNotificationPageByItsCloseBoxLeavesItDue)
{
    Initialize();
    // Shown twice to prove the page comes back after the close box.
    for (int showing = 0; showing < 2; ++showing) {
        ModalScript script;
        script.Step(
            QStringLiteral("notification page"), [this] { return this->Showing(upNotification); },
            [this] { Click("R2"); });
        script.Step(
            QStringLiteral("manual checks chosen"), [this] { return Child<QRadioButton>("R2")->isChecked(); },
            [this] { dialog->close(); });
        script.Start();
        dialog->ShowUpdateDialog(QString());
        EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    }
    // The radio choice was stored at once, yet no marker was written, so the page stays due.
    EXPECT_EQ(Stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("0"));
    EXPECT_EQ(Stored(kNotificationSection, QStringLiteral("FirstTimeStartID")), QStringLiteral("<missing>"));
    EXPECT_TRUE(dialog->AuFirstTimeStart);
}

TEST_F(SettingsTest, FourControlsShowTheStartUpCheckAndEachChangeIsStoredAtOnce)
{
    // With the marker stored, ShowUpdateDialog goes straight to the check page.
    MarkStarted();
    Initialize();
    const struct
    {
        const char* control;
        bool checked; // the state the user gives it
    } cases[] = {{"R2", true}, {"AutoUpdateNoteCheckBox", true},  {"AutoUpdateNoteCheckBox2", false},
                 {"R1", true}, {"AutoUpdateNoteCheckBox", false}, {"AutoUpdateNoteCheckBox2", true}};
    ModalScript script;
    script.Step(
        QStringLiteral("check page"), [this] { return Showing(upCheck); },
        [&] {
            EXPECT_EQ(StartUpControls(), QList<bool>({true, false, true, true})) << "shown as stored";
            for (const auto& c : cases) {
                SCOPED_TRACE(c.control);
                auto* control = Child<QAbstractButton>(c.control);
                // Clicked only when the state differs, since clicking an already checked radio
                // button does not uncheck it.
                if (control->isChecked() != c.checked)
                    control->click();
                const bool on = QByteArray(c.control) == "R2" ? !c.checked : c.checked;
                EXPECT_EQ(dialog->AUU_CheckForUpdateFlag(), on);
                // All four controls follow at once: the second shows the opposite of the flag, the
                // others the flag; the stored text changes without the page closing.
                EXPECT_EQ(StartUpControls(), QList<bool>({on, !on, on, on}));
                EXPECT_EQ(Stored(kNotificationSection, QStringLiteral("UpdateNotification")),
                          on ? QStringLiteral("1") : QStringLiteral("0"));
            }
            Click("AutoUpdateNoteCheckBox"); // off once more, then the close box
            dialog->close();
        });
    script.Start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    // Closing by the close box keeps the last stored change.
    EXPECT_EQ(Stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("0"));
}

TEST_F(SettingsTest, TheStartUpCheckRunsWhenItIsOnOrForced)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(PublishNewVersion());
    MarkStarted();
    const struct
    {
        const char* setting;
        bool force;
        bool checks;
        bool result;
    } cases[] = {{"1", false, true, true}, {"0", false, false, false}, {"0", true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.force ? " forced" : ""));
        Store(kNotificationSection, QStringLiteral("UpdateNotification"), QString::fromLatin1(c.setting));
        Recreate();
        Initialize();
        // Counted per case because the server's list grows over the loop.
        const qsizetype before = m_server.Requests().size();
        ModalScript watch;
        WatchForWindows(watch);
        EXPECT_EQ(dialog->CheckForUpdateAuto(c.force), c.result);
        EXPECT_FALSE(watch.Finished()) << "a window came up";
        EXPECT_EQ(m_server.Requests().size() > before, c.checks);
    }
}

TEST_F(SettingsTest, FailingStartUpCheckIsSilent)
{
    UpdateServerOptions options;
    options.trickle << QStringLiteral("/trickle/TVPRO_MB.INF"); // never done, never silent for long
    ASSERT_TRUE(StartServer(options));
    MarkStarted();
    const struct
    {
        const char* failure;
        QString url;
    } cases[] = {{"missing", InfoUrl()}, {"out of time", m_server.Url(QStringLiteral("/trickle/TVPRO_MB.INF"))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        Initialize(); // nothing published: the information file is missing
        dialog->SetAUU_InfoFileUrl(c.url);
        // A 1.5 s time-out keeps the out-of-time case short.
        dialog->WebUpdate1->SetReceiveTimeOut(1500);
        bool stillRunning = false;
        QTimer watchdog; // far beyond the time-out: ends a check that would otherwise never end
        watchdog.setSingleShot(true);
        // Cancel ends a check that outlived its time-out, and stillRunning records that it had to.
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            stillRunning = true;
            dialog->WebUpdate1->Cancel();
        });
        watchdog.start(20000);
        ModalScript watch;
        WatchForWindows(watch);
        const qsizetype before = m_server.Requests().size();

        // Neither failure shows a window; the result is false.
        EXPECT_FALSE(dialog->CheckForUpdateAuto(false));

        EXPECT_FALSE(stillRunning);
        EXPECT_FALSE(watch.Finished()) << "a window came up";
        // Exactly one request, for the path of the URL under test.
        EXPECT_EQ(m_server.Requests().mid(before), QStringList({QUrl(c.url).path()}));
    }
}

// A modal box opened while the start-up check waits (About, from the menu) may stay open longer
// than the check's time-out; an answer that arrived meanwhile still tells of the update.
TEST_F(SettingsTest, TheStartUpCheckReportsTheUpdateAfterAModalBoxStayedOpenPastItsTimeOut)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(PublishNewVersion());
    MarkStarted();
    Initialize();
    // The box below stays open 1300 ms, 300 ms past this receive time-out.
    constexpr int TimeOutMs = 1000;
    dialog->WebUpdate1->SetReceiveTimeOut(TimeOutMs);
    bool openedDuringTheCheck = false;
    QObject scope;
    // A zero timer fires from the event loop CheckForUpdateAuto runs while waiting, so the box
    // opens during the check; the scope object drops the timer if it has not fired when the test
    // returns.
    QTimer::singleShot(0, &scope, [&] {
        // The test expects boolSuppressError set during the automatic check, which shows the box
        // really opened inside it.
        openedDuringTheCheck = dialog->boolSuppressError;
        QMessageBox box(QMessageBox::Information, QStringLiteral("About"), QStringLiteral("Read slowly."));
        // The timer belongs to the box, so it accepts only that box, 1300 ms on.
        QTimer::singleShot(TimeOutMs + 300, &box, &QMessageBox::accept);
        box.exec();
    });

    // The answer that came while the box was open still counts although the time-out has passed.
    EXPECT_TRUE(dialog->CheckForUpdateAuto(false));

    EXPECT_TRUE(openedDuringTheCheck);
    EXPECT_TRUE(dialog->boolUpdateAvailable);
}

TEST_F(SettingsTest, WithoutInitialisationChecksRefuseButTheDialogShows)
{
    // initializeAU's arguments in order; each case empties one of the six.
    const QString values[] = {kBasePath,
                              QStringLiteral("Quellmark Tellvane Pro for Modbus Devices"),
                              QStringLiteral("TELLVANEPRO_MB"),
                              QStringLiteral("Mwpq7ta5810496973hhz"),
                              QStringLiteral("https://127.0.0.1:1/update/QM/TVPRO/TVPRO_MB.INF"),
                              kStartKey};
    for (int empty = 0; empty < 6; ++empty) {
        SCOPED_TRACE(empty);
        QString v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = i == empty ? QString() : values[i];
        Recreate();
        dialog->initializeAU(v[0], v[1], v[2], v[3], v[4], v[5]);
        // A single empty argument is enough to leave the dialog uninitialised.
        EXPECT_FALSE(dialog->AuInitialized);
    }
    // A failed initialisation stores nothing.
    EXPECT_EQ(Stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("<missing>"));

    {
        ModalScript script;
        // The refusal box is answered with OK and its text kept in Messages.
        script.Answer(QStringLiteral("refusal"), QMessageBox::Ok);
        script.Start();
        EXPECT_FALSE(dialog->CheckForUpdateAuto(false));
        EXPECT_EQ(script.Messages(), QStringList({QStringLiteral("Automatic Update Not Initialized!")}));
    }

    ModalScript checkNow;
    // Check now on the check page refuses with the same message and the check page stays, so the
    // do-not-check button can end it with mrCancel.
    checkNow.Step(
        QStringLiteral("check page"), [this] { return Showing(upCheck); }, [this] { Click("CheckforUpdateBtn"); });
    checkNow.Answer(QStringLiteral("refusal"), QMessageBox::Ok);
    checkNow.Step(
        QStringLiteral("still the check page"), [this] { return Showing(upCheck); },
        [this] { Click("DoNotCheckBtn"); });
    checkNow.Start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(checkNow.Finished()) << checkNow.Pending().toStdString();
    EXPECT_EQ(checkNow.Messages(), QStringList({QStringLiteral("Automatic Update Not Initialized!")}));
    EXPECT_EQ(dialog->result(), mrCancel);
}

TEST_F(SettingsTest, CaptionsOfTheDialog)
{
    MarkStarted();
    Initialize();
    ModalScript proxy;
    proxy.Step(
        QStringLiteral("proxy page"), [this] { return Showing(upProxy); }, [this] { Click("CancelTab8Btn"); });
    proxy.Start();
    // The proxy page shown on its own carries the plain title; the title is read after the page
    // has closed.
    dialog->ShowProxySettingDialog();
    EXPECT_TRUE(proxy.Finished()) << proxy.Pending().toStdString();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Automatic Update"));

    // An empty caption gives the bare title; a given one goes in front with a dash.
    for (const auto& [given, caption] : {std::pair{"", "Check for Update"}, {"Setup", "Setup - Check for Update"}}) {
        ModalScript script;
        script.Step(
            QStringLiteral("check page"), [this] { return Showing(upCheck); }, [this] { dialog->close(); });
        script.Start();
        dialog->ShowUpdateDialog(QString::fromLatin1(given));
        EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(caption));
    }
}

TEST_F(SettingsTest, ProxySettingsAreStoredPassedOnAndReloaded)
{
    MarkStarted();
    Initialize();
    ModalScript script;
    script.Step(
        QStringLiteral("proxy page"), [this] { return Showing(upProxy); },
        [this] {
            // UseProxy starts unchecked, so one click turns it on.
            Child<QCheckBox>("UseProxy")->click();
            Child<QLineEdit>("ProxyAddress")->setText(QStringLiteral("proxy.example"));
            Child<QLineEdit>("ProxyPortNumber")->setText(QStringLiteral("3128"));
            Child<QLineEdit>("ProxyUsername")->setText(QStringLiteral("engineer"));
            Child<QLineEdit>("ProxyPassword")->setText(QStringLiteral("pass word"));
            // Accept stores all five values under the proxy section and hands them to WebUpdate1
            // at once.
            Click("AcceptBtn");
        });
    script.Start();
    dialog->ShowProxySettingDialog();
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_TRUE(Closed());

    EXPECT_EQ(Stored(kProxySection, QStringLiteral("USE")), QStringLiteral("1"));
    EXPECT_EQ(Stored(kProxySection, QStringLiteral("ADDR")), QStringLiteral("proxy.example"));
    EXPECT_EQ(Stored(kProxySection, QStringLiteral("PORT")), QStringLiteral("3128"));
    EXPECT_EQ(Stored(kProxySection, QStringLiteral("UN")), QStringLiteral("engineer"));
    EXPECT_EQ(Stored(kProxySection, QStringLiteral("PW")), QStringLiteral("pass word"));
    EXPECT_EQ(dialog->WebUpdate1->Proxy(), QStringLiteral("proxy.example"));
    EXPECT_EQ(dialog->WebUpdate1->Port(), 3128);
    EXPECT_EQ(dialog->WebUpdate1->ProxyUserID(), QStringLiteral("engineer"));
    EXPECT_EQ(dialog->WebUpdate1->ProxyPassword(), QStringLiteral("pass word"));

    // A rebuilt dialog shows the stored values and passes them on again.
    Recreate();
    Initialize();
    EXPECT_TRUE(Child<QCheckBox>("UseProxy")->isChecked());
    EXPECT_EQ(Child<QLineEdit>("ProxyAddress")->text(), QStringLiteral("proxy.example"));
    EXPECT_EQ(Child<QLineEdit>("ProxyPortNumber")->text(), QStringLiteral("3128"));
    EXPECT_EQ(Child<QLineEdit>("ProxyUsername")->text(), QStringLiteral("engineer"));
    EXPECT_EQ(Child<QLineEdit>("ProxyPassword")->text(), QStringLiteral("pass word"));
    EXPECT_EQ(dialog->WebUpdate1->Proxy(), QStringLiteral("proxy.example"));

    // Switched off, the component gets no proxy whatever the fields hold.
    Store(kProxySection, QStringLiteral("USE"), QStringLiteral("0"));
    Recreate();
    Initialize();
    EXPECT_EQ(Child<QLineEdit>("ProxyAddress")->text(), QStringLiteral("proxy.example"));
    EXPECT_EQ(dialog->WebUpdate1->Proxy(), QString());
    // With the proxy off the port falls back to 21, while the edits still show the stored texts.
    EXPECT_EQ(dialog->WebUpdate1->Port(), 21);
    EXPECT_EQ(dialog->WebUpdate1->ProxyUserID(), QString());
    EXPECT_EQ(dialog->WebUpdate1->ProxyPassword(), QString());
}

// The edits limit what the user types; stored texts longer than that (written by an older
// version or by hand) reach the component and are saved back whole.
TEST_F(SettingsTest, StoredProxyTextsLongerThanTheEditsTakeStayWhole)
{
    MarkStarted();
    // 84 characters; the user is 61 and the password 64, all above the 60 the edits take.
    const QString address = QStringLiteral("proxy-") + QString(70, QLatin1Char('a')) + QStringLiteral(".example");
    const QString user = QString(61, QLatin1Char('u'));
    const QString password = QString(64, QLatin1Char('p'));
    Store(kProxySection, QStringLiteral("USE"), QStringLiteral("1"));
    Store(kProxySection, QStringLiteral("ADDR"), address);
    Store(kProxySection, QStringLiteral("UN"), user);
    Store(kProxySection, QStringLiteral("PW"), password);
    Initialize();
    EXPECT_EQ(dialog->WebUpdate1->Proxy(), address);
    EXPECT_EQ(dialog->WebUpdate1->ProxyUserID(), user);
    EXPECT_EQ(dialog->WebUpdate1->ProxyPassword(), password);

    ModalScript script;
    // Accepting without touching the edits writes the long texts back unchanged.
    script.Step(
        QStringLiteral("proxy page"), [this] { return Showing(upProxy); }, [this] { Click("AcceptBtn"); });
    script.Start();
    dialog->ShowProxySettingDialog();
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_EQ(Stored(kProxySection, QStringLiteral("ADDR")), address);
    EXPECT_EQ(Stored(kProxySection, QStringLiteral("UN")), user);
    EXPECT_EQ(Stored(kProxySection, QStringLiteral("PW")), password);
}

// The proxy edits measure what the user types and pastes as they measure their length: an emoji
// is two UTF-16 units, and a pasted one that does not fit whole stays out, so that no half of one
// is stored.
TEST_F(SettingsTest, TypingAndPastingStopAtTheProxyEditsLimits)
{
    MarkStarted();
    Initialize();
    // One code point, two UTF-16 units.
    const QString emoji = QStringLiteral("\U0001F600");
    const struct
    {
        const char* Edit;
        const char* Name;
        qint32 Limit;
        QChar Typed;
    } edits[] = {{"ProxyAddress", "ADDR", 60, QLatin1Char('a')},
                 {"ProxyPortNumber", "PORT", 5, QLatin1Char('8')},
                 {"ProxyUsername", "UN", 60, QLatin1Char('u')},
                 {"ProxyPassword", "PW", 60, QLatin1Char('p')}};
    ModalScript script;
    script.Step(
        QStringLiteral("proxy page"), [this] { return Showing(upProxy); },
        [&] {
            for (const auto& e : edits) {
                auto* edit = Child<QLineEdit>(e.Edit);
                // One unit short of the limit: the typed emoji needs two and is refused, and the
                // paste adds its first character but not the emoji, e.g. 59 a plus one a gives
                // exactly 60.
                edit->setText(QString(e.Limit - 1, e.Typed));
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, emoji, Qt::NoModifier);
                QApplication::clipboard()->setText(QString(e.Typed) + emoji);
                QTest::keySequence(edit, QKeySequence::Paste);
                EXPECT_EQ(edit->text(), QString(e.Limit, e.Typed)) << e.Edit;
            }
            Click("AcceptBtn");
        });
    script.Start();
    dialog->ShowProxySettingDialog();
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    // No warning comes: the port 88888 is accepted, as no range is applied.
    EXPECT_TRUE(script.Messages().isEmpty()) << script.Messages().join(u'\n').toStdString();
    for (const auto& e : edits)
        EXPECT_EQ(Stored(kProxySection, QString::fromLatin1(e.Name)), QString(e.Limit, e.Typed)) << e.Name;
}

TEST_F(SettingsTest, APortThatIsNotANumberStoresNothingAndKeepsThePage)
{
    MarkStarted();
    Initialize();
    // Empty text, trailing letters, a bare $ and an inner space are all refused.
    for (const char* port : {"", "80a", "$", "8 0"}) {
        SCOPED_TRACE(port);
        ModalScript script;
        script.Step(
            QStringLiteral("proxy page"), [this] { return Showing(upProxy); },
            [this, port] {
                Child<QLineEdit>("ProxyAddress")->setText(QStringLiteral("proxy.example"));
                Child<QLineEdit>("ProxyPortNumber")->setText(QString::fromLatin1(port));
                Click("AcceptBtn");
            });
        // Accept shows one warning naming the Port: field; after OK the page is still shown, and
        // Cancel leaves it.
        script.Answer(QStringLiteral("warning"), QMessageBox::Ok);
        script.Step(
            QStringLiteral("proxy page kept"), [this] { return Showing(upProxy); }, [this] { Click("CancelTab8Btn"); });
        script.Start();
        dialog->ShowProxySettingDialog();
        EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
        ASSERT_EQ(script.Messages().size(), 1);
        EXPECT_TRUE(script.Messages()[0].contains(QStringLiteral("\"Port:\""))) << script.Messages()[0].toStdString();
        // Not even USE or ADDR is stored, so the port is checked before any value is written.
        for (const char* name : {"USE", "ADDR", "PORT", "UN", "PW"})
            EXPECT_EQ(Stored(kProxySection, QString::fromLatin1(name)), QStringLiteral("<missing>")) << name;
    }
}

TEST_F(SettingsTest, CancelOnTheProxyPageKeepsTheStoredSettings)
{
    MarkStarted();
    Store(kProxySection, QStringLiteral("USE"), QStringLiteral("1"));
    Store(kProxySection, QStringLiteral("ADDR"), QStringLiteral("saved.example"));
    Initialize();
    ModalScript script;
    script.Step(
        QStringLiteral("proxy page"), [this] { return Showing(upProxy); },
        [this] {
            // Typed, then cancelled.
            Child<QLineEdit>("ProxyAddress")->setText(QStringLiteral("typed.example"));
            Click("CancelTab8Btn");
        });
    script.Start();
    dialog->ShowProxySettingDialog();
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_TRUE(Closed());

    EXPECT_EQ(Stored(kProxySection, QStringLiteral("ADDR")), QStringLiteral("saved.example"));
    EXPECT_EQ(dialog->WebUpdate1->Proxy(), QStringLiteral("saved.example"));
    // Cancel leaves the typed text in the edit; only Initialize reloads the stored address.
    EXPECT_EQ(Child<QLineEdit>("ProxyAddress")->text(), QStringLiteral("typed.example"));
    Initialize();
    EXPECT_EQ(Child<QLineEdit>("ProxyAddress")->text(), QStringLiteral("saved.example"));
}

TEST_F(SettingsTest, StoredPortTexts)
{
    const struct
    {
        const char* stored; // null: no value
        const char* shown;
    } cases[] = {{nullptr, "8080"}, {"abc", "8080"}, {"$1F90", "8080"}, {"0x1F90", "8080"},
                 {"3128", "3128"},  {"0", "0"},      {"99999", "99999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no value");
        if (c.stored)
            Store(kProxySection, QStringLiteral("PORT"), QString::fromLatin1(c.stored));
        Recreate();
        Initialize();
        EXPECT_EQ(Child<QLineEdit>("ProxyPortNumber")->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(SettingsTest, TheProxyPageReturnsToThePageItWasOpenedFrom)
{
    MarkStarted();
    Initialize();
    // Both ways off the proxy page lead back to the check page it was opened from.
    for (const char* leave : {"AcceptBtn", "CancelTab8Btn"}) {
        SCOPED_TRACE(leave);
        ModalScript script;
        script.Step(
            QStringLiteral("check page"), [this] { return Showing(upCheck); }, [this] { Click("ProxyBtn"); });
        script.Step(
            QStringLiteral("proxy page"), [this] { return Showing(upProxy); }, [this, leave] { Click(leave); });
        script.Step(
            QStringLiteral("check page again"), [this] { return Showing(upCheck); },
            [this] { Click("DoNotCheckBtn"); });
        script.Start();
        dialog->ShowUpdateDialog(QString());
        EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    }
}

} // namespace
