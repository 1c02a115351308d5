#include "tests/update/DialogFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

using SettingsTest = DialogFixture;

const QString ModalWindowShown = QStringLiteral("a window that should not come");

// A script whose only step closes any window that comes up: finished() tells that one came.
void WatchForWindows(ModalScript& Script)
{
    Script.step(
        ModalWindowShown, [] { return QApplication::activeModalWidget() != nullptr; },
        [] {
            if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                window->reject();
        });
    Script.start();
}

TEST_F(SettingsTest, FirstStartStoresTheCheckAndAsksBeforeItRuns)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(publishNewVersion());
    initialize();

    EXPECT_EQ(stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("1"));
    EXPECT_TRUE(dialog->AuFirstTimeStart);
    EXPECT_EQ(child<QLineEdit>("ProxyPortNumber")->text(), QStringLiteral("8080"));
    EXPECT_FALSE(child<QCheckBox>("UseProxy")->isChecked());

    ModalScript script;
    script.step(
        QStringLiteral("notification page"), [this] { return showing(upNotification); }, [this] { click("R2"); });
    script.step(
        QStringLiteral("manual checks chosen"), [this] { return child<QRadioButton>("R2")->isChecked(); },
        [this] { click("AutoUpdateNoteCloseBtn"); });
    script.start();
    EXPECT_FALSE(dialog->CheckForUpdateAuto(false));
    EXPECT_TRUE(script.finished()) << script.pending().toStdString();

    EXPECT_EQ(stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("0"));
    EXPECT_EQ(stored(kNotificationSection, QStringLiteral("FirstTimeStartID")), kStartKey);
    EXPECT_FALSE(dialog->AuFirstTimeStart);
    EXPECT_TRUE(m_server.requests().isEmpty()) << "no check while the start-up check is off";

    // The next start: no page, no check.
    recreate();
    initialize();
    ModalScript watch;
    WatchForWindows(watch);
    EXPECT_FALSE(dialog->CheckForUpdateAuto(false));
    EXPECT_FALSE(watch.finished()) << "a window came up";
    EXPECT_TRUE(m_server.requests().isEmpty());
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
        if (c.stored)
            markStarted(),
                store(kNotificationSection, QStringLiteral("FirstTimeStartID"), QString::fromLatin1(c.stored));
        recreate();
        initialize();
        EXPECT_EQ(dialog->AuFirstTimeStart, c.due);
    }
}

TEST_F(SettingsTest, ClosingTheNotificationPageByItsCloseBoxLeavesItDue)
{
    initialize();
    for (int showing = 0; showing < 2; ++showing) {
        ModalScript script;
        script.step(
            QStringLiteral("notification page"), [this] { return this->showing(upNotification); },
            [this] { click("R2"); });
        script.step(
            QStringLiteral("manual checks chosen"), [this] { return child<QRadioButton>("R2")->isChecked(); },
            [this] { dialog->close(); });
        script.start();
        dialog->ShowUpdateDialog(QString());
        EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    }
    EXPECT_EQ(stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("0"));
    EXPECT_EQ(stored(kNotificationSection, QStringLiteral("FirstTimeStartID")), QStringLiteral("<missing>"));
    EXPECT_TRUE(dialog->AuFirstTimeStart);
}

TEST_F(SettingsTest, FourControlsShowTheStartUpCheckAndEachChangeIsStoredAtOnce)
{
    markStarted();
    initialize();
    const struct
    {
        const char* control;
        bool checked; // the state the user gives it
    } cases[] = {{"R2", true}, {"AutoUpdateNoteCheckBox", true},  {"AutoUpdateNoteCheckBox2", false},
                 {"R1", true}, {"AutoUpdateNoteCheckBox", false}, {"AutoUpdateNoteCheckBox2", true}};
    ModalScript script;
    script.step(
        QStringLiteral("check page"), [this] { return showing(upCheck); },
        [&] {
            EXPECT_EQ(startUpControls(), QList<bool>({true, false, true, true})) << "shown as stored";
            for (const auto& c : cases) {
                SCOPED_TRACE(c.control);
                auto* control = child<QAbstractButton>(c.control);
                if (control->isChecked() != c.checked)
                    control->click();
                const bool on = QByteArray(c.control) == "R2" ? !c.checked : c.checked;
                EXPECT_EQ(dialog->AUU_CheckForUpdateFlag(), on);
                EXPECT_EQ(startUpControls(), QList<bool>({on, !on, on, on}));
                EXPECT_EQ(stored(kNotificationSection, QStringLiteral("UpdateNotification")),
                          on ? QStringLiteral("1") : QStringLiteral("0"));
            }
            click("AutoUpdateNoteCheckBox"); // off once more, then the close box
            dialog->close();
        });
    script.start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    EXPECT_EQ(stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("0"));
}

TEST_F(SettingsTest, TheStartUpCheckRunsWhenItIsOnOrForced)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(publishNewVersion());
    markStarted();
    const struct
    {
        const char* setting;
        bool force;
        bool checks;
        bool result;
    } cases[] = {{"1", false, true, true}, {"0", false, false, false}, {"0", true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.force ? " forced" : ""));
        store(kNotificationSection, QStringLiteral("UpdateNotification"), QString::fromLatin1(c.setting));
        recreate();
        initialize();
        const qsizetype before = m_server.requests().size();
        ModalScript watch;
        WatchForWindows(watch);
        EXPECT_EQ(dialog->CheckForUpdateAuto(c.force), c.result);
        EXPECT_FALSE(watch.finished()) << "a window came up";
        EXPECT_EQ(m_server.requests().size() > before, c.checks);
    }
}

TEST_F(SettingsTest, FailingStartUpCheckIsSilent)
{
    ASSERT_TRUE(startServer());
    markStarted();
    initialize(); // nothing published: the information file is missing
    ModalScript watch;
    WatchForWindows(watch);
    EXPECT_FALSE(dialog->CheckForUpdateAuto(false));
    EXPECT_FALSE(watch.finished()) << "a window came up";
    EXPECT_EQ(m_server.requests(), QStringList({QLatin1String(kInfoPath)}));
}

TEST_F(SettingsTest, WithoutInitialisationChecksRefuseButTheDialogShows)
{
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
        recreate();
        dialog->initializeAU(v[0], v[1], v[2], v[3], v[4], v[5]);
        EXPECT_FALSE(dialog->AuInitialized);
    }
    EXPECT_EQ(stored(kNotificationSection, QStringLiteral("UpdateNotification")), QStringLiteral("<missing>"));

    {
        ModalScript script;
        script.answer(QStringLiteral("refusal"), QMessageBox::Ok);
        script.start();
        EXPECT_FALSE(dialog->CheckForUpdateAuto(false));
        EXPECT_EQ(script.messages(), QStringList({QStringLiteral("Automatic Update Not Initialized!")}));
    }

    ModalScript checkNow;
    checkNow.step(
        QStringLiteral("check page"), [this] { return showing(upCheck); }, [this] { click("CheckforUpdateBtn"); });
    checkNow.answer(QStringLiteral("refusal"), QMessageBox::Ok);
    checkNow.step(
        QStringLiteral("still the check page"), [this] { return showing(upCheck); },
        [this] { click("DoNotCheckBtn"); });
    checkNow.start();
    dialog->ShowUpdateDialog(QString());
    EXPECT_TRUE(checkNow.finished()) << checkNow.pending().toStdString();
    EXPECT_EQ(checkNow.messages(), QStringList({QStringLiteral("Automatic Update Not Initialized!")}));
    EXPECT_EQ(dialog->result(), mrCancel);
}

TEST_F(SettingsTest, CaptionsOfTheDialog)
{
    markStarted();
    initialize();
    ModalScript proxy;
    proxy.step(
        QStringLiteral("proxy page"), [this] { return showing(upProxy); }, [this] { click("CancelTab8Btn"); });
    proxy.start();
    dialog->ShowProxySettingDialog();
    EXPECT_TRUE(proxy.finished()) << proxy.pending().toStdString();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Automatic Update"));

    for (const auto& [given, caption] : {std::pair{"", "Check for Update"}, {"Setup", "Setup - Check for Update"}}) {
        ModalScript script;
        script.step(
            QStringLiteral("check page"), [this] { return showing(upCheck); }, [this] { dialog->close(); });
        script.start();
        dialog->ShowUpdateDialog(QString::fromLatin1(given));
        EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(caption));
    }
}

TEST_F(SettingsTest, ProxySettingsAreStoredPassedOnAndReloaded)
{
    markStarted();
    initialize();
    ModalScript script;
    script.step(
        QStringLiteral("proxy page"), [this] { return showing(upProxy); },
        [this] {
            child<QCheckBox>("UseProxy")->click();
            child<QLineEdit>("ProxyAddress")->setText(QStringLiteral("proxy.example"));
            child<QLineEdit>("ProxyPortNumber")->setText(QStringLiteral("3128"));
            child<QLineEdit>("ProxyUsername")->setText(QStringLiteral("engineer"));
            child<QLineEdit>("ProxyPassword")->setText(QStringLiteral("pass word"));
            click("AcceptBtn");
        });
    script.start();
    dialog->ShowProxySettingDialog();
    EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    EXPECT_TRUE(closed());

    EXPECT_EQ(stored(kProxySection, QStringLiteral("USE")), QStringLiteral("1"));
    EXPECT_EQ(stored(kProxySection, QStringLiteral("ADDR")), QStringLiteral("proxy.example"));
    EXPECT_EQ(stored(kProxySection, QStringLiteral("PORT")), QStringLiteral("3128"));
    EXPECT_EQ(stored(kProxySection, QStringLiteral("UN")), QStringLiteral("engineer"));
    EXPECT_EQ(stored(kProxySection, QStringLiteral("PW")), QStringLiteral("pass word"));
    EXPECT_EQ(dialog->WebUpdate1->Proxy(), QStringLiteral("proxy.example"));
    EXPECT_EQ(dialog->WebUpdate1->Port(), 3128);
    EXPECT_EQ(dialog->WebUpdate1->ProxyUserID(), QStringLiteral("engineer"));
    EXPECT_EQ(dialog->WebUpdate1->ProxyPassword(), QStringLiteral("pass word"));

    recreate();
    initialize();
    EXPECT_TRUE(child<QCheckBox>("UseProxy")->isChecked());
    EXPECT_EQ(child<QLineEdit>("ProxyAddress")->text(), QStringLiteral("proxy.example"));
    EXPECT_EQ(child<QLineEdit>("ProxyPortNumber")->text(), QStringLiteral("3128"));
    EXPECT_EQ(child<QLineEdit>("ProxyUsername")->text(), QStringLiteral("engineer"));
    EXPECT_EQ(child<QLineEdit>("ProxyPassword")->text(), QStringLiteral("pass word"));
    EXPECT_EQ(dialog->WebUpdate1->Proxy(), QStringLiteral("proxy.example"));

    // Switched off, the component gets no proxy whatever the fields hold.
    store(kProxySection, QStringLiteral("USE"), QStringLiteral("0"));
    recreate();
    initialize();
    EXPECT_EQ(child<QLineEdit>("ProxyAddress")->text(), QStringLiteral("proxy.example"));
    EXPECT_EQ(dialog->WebUpdate1->Proxy(), QString());
    EXPECT_EQ(dialog->WebUpdate1->Port(), 21);
    EXPECT_EQ(dialog->WebUpdate1->ProxyUserID(), QString());
    EXPECT_EQ(dialog->WebUpdate1->ProxyPassword(), QString());
}

TEST_F(SettingsTest, APortThatIsNotANumberStoresNothingAndKeepsThePage)
{
    markStarted();
    initialize();
    for (const char* port : {"", "80a", "$", "8 0"}) {
        SCOPED_TRACE(port);
        ModalScript script;
        script.step(
            QStringLiteral("proxy page"), [this] { return showing(upProxy); },
            [this, port] {
                child<QLineEdit>("ProxyAddress")->setText(QStringLiteral("proxy.example"));
                child<QLineEdit>("ProxyPortNumber")->setText(QString::fromLatin1(port));
                click("AcceptBtn");
            });
        script.answer(QStringLiteral("warning"), QMessageBox::Ok);
        script.step(
            QStringLiteral("proxy page kept"), [this] { return showing(upProxy); }, [this] { click("CancelTab8Btn"); });
        script.start();
        dialog->ShowProxySettingDialog();
        EXPECT_TRUE(script.finished()) << script.pending().toStdString();
        ASSERT_EQ(script.messages().size(), 1);
        EXPECT_TRUE(script.messages()[0].contains(QStringLiteral("\"Port:\""))) << script.messages()[0].toStdString();
        for (const char* name : {"USE", "ADDR", "PORT", "UN", "PW"})
            EXPECT_EQ(stored(kProxySection, QString::fromLatin1(name)), QStringLiteral("<missing>")) << name;
    }
}

TEST_F(SettingsTest, CancelOnTheProxyPageKeepsTheStoredSettings)
{
    markStarted();
    store(kProxySection, QStringLiteral("USE"), QStringLiteral("1"));
    store(kProxySection, QStringLiteral("ADDR"), QStringLiteral("saved.example"));
    initialize();
    ModalScript script;
    script.step(
        QStringLiteral("proxy page"), [this] { return showing(upProxy); },
        [this] {
            child<QLineEdit>("ProxyAddress")->setText(QStringLiteral("typed.example"));
            click("CancelTab8Btn");
        });
    script.start();
    dialog->ShowProxySettingDialog();
    EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    EXPECT_TRUE(closed());

    EXPECT_EQ(stored(kProxySection, QStringLiteral("ADDR")), QStringLiteral("saved.example"));
    EXPECT_EQ(dialog->WebUpdate1->Proxy(), QStringLiteral("saved.example"));
    EXPECT_EQ(child<QLineEdit>("ProxyAddress")->text(), QStringLiteral("typed.example"));
    initialize();
    EXPECT_EQ(child<QLineEdit>("ProxyAddress")->text(), QStringLiteral("saved.example"));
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
            store(kProxySection, QStringLiteral("PORT"), QString::fromLatin1(c.stored));
        recreate();
        initialize();
        EXPECT_EQ(child<QLineEdit>("ProxyPortNumber")->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(SettingsTest, TheProxyPageReturnsToThePageItWasOpenedFrom)
{
    markStarted();
    initialize();
    for (const char* leave : {"AcceptBtn", "CancelTab8Btn"}) {
        SCOPED_TRACE(leave);
        ModalScript script;
        script.step(
            QStringLiteral("check page"), [this] { return showing(upCheck); }, [this] { click("ProxyBtn"); });
        script.step(
            QStringLiteral("proxy page"), [this] { return showing(upProxy); }, [this, leave] { click(leave); });
        script.step(
            QStringLiteral("check page again"), [this] { return showing(upCheck); },
            [this] { click("DoNotCheckBtn"); });
        script.start();
        dialog->ShowUpdateDialog(QString());
        EXPECT_TRUE(script.finished()) << script.pending().toStdString();
    }
}

} // namespace
