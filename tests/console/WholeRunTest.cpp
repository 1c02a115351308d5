// The program's whole runs: the first start, its close, the next start with the log of the run
// before it or without it, and Exit during a looping run. The program starts and ends here as it
// does for a user, with its settings store and temp folder in temporary folders.

#include "tests/console/ProgramRun.h"

#include "console/Commerr.h"
#include "console/Help.h"
#include "console/QMMessage.h"
#include "console/Serial.h"
#include "tests/common/PeerProcesses.h"
#include "tests/update/ModalScript.h"
#include "tests/update/UpdatePeers.h"
#include "update/QmsAutoUpdate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLCDNumber>
#include <QMap>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

namespace {

const QString Header = QStringLiteral("Quellmark Tellvane Pro for Modbus Devices, Version: 2.0.6.2");
constexpr qint32 GrayStyle = 9;
constexpr qint32 BlueStyle = 11;

// A log line as a pattern of its whole text (the date and time are the locale's), and its style.
struct LinePattern
{
    QString Pattern;
    qint32 Style;
};

const LinePattern HeaderLine{QRegularExpression::escape(Header), BlueStyle};
const LinePattern ClearLine{QStringLiteral("Clear Log : Start > .+\t"), GrayStyle};
const LinePattern StartLine{QStringLiteral("Start Program: .+\t"), GrayStyle};
const LinePattern EndLine{QStringLiteral("End Program: .+\t"), GrayStyle};
const LinePattern BlankLine{QStringLiteral(" \t"), GrayStyle};

void ExpectLog(const QList<LogLine>& Lines, const QList<LinePattern>& Expected)
{
    ASSERT_EQ(Lines.size(), Expected.size()) << ::testing::PrintToString(Lines);
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(Expected[i].Pattern));
        EXPECT_TRUE(pattern.match(Lines[i].Text).hasMatch()) << "line " << i << ": " << Lines[i].Text.toStdString();
        EXPECT_EQ(Lines[i].Style, Expected[i].Style) << "line " << i;
    }
}

// Every control's setting as the first close stores it: the defaults of the settings tables.
QMap<QString, QString> DefaultSetup()
{
    QMap<QString, QString> values;
    for (const auto& row : TSerialSetup::SerialBoolSettings)
        values.insert(row.KeyName, row.DefaultValue ? QStringLiteral("1") : QStringLiteral("0"));
    for (const auto& row : TSerialSetup::SerialIntSettings) {
        if (row.KeyName != QLatin1String("REGWRITE_DATA"))
            values.insert(row.KeyName, QString::number(row.DefaultValue));
    }
    for (qint32 i = 0; i < TSerialSetup::WriteRegisterCount; ++i)
        values.insert(QStringLiteral("REGWRITE_DATA%1").arg(i), QStringLiteral("0"));
    for (const auto& row : TSerialSetup::SerialStrSettings)
        values.insert(row.KeyName, row.DefaultValue);
    values.insert(QStringLiteral("ClearLog"), QStringLiteral("1"));
    return values;
}

class WholeRunTest : public ::testing::Test, public ProgramRun
{
protected:
    QMap<QString, QString> StoredSetup(const QMap<QString, QString>& Names) const
    {
        QMap<QString, QString> values;
        for (auto name = Names.keyBegin(); name != Names.keyEnd(); ++name)
            values.insert(*name, StoredSetting(QStringLiteral("SETUP"), *name));
        return values;
    }
};

TEST_F(WholeRunTest, FirstStartShowsAFreshLogThenTheNotificationPageAndTheCloseSavesEverything)
{
    bool notificationPage = false;
    qsizetype logLinesMeanwhile = -1;
    ModalAnswer firstStartPage(
        [&](QWidget*) {
            notificationPage = UpdateDialogPage() == upNotification;
            logLinesMeanwhile = ShownLog().size();
            ClickInUpdateDialog("R2"); // no start-up check, so nothing reaches the network
            ClickInUpdateDialog("AutoUpdateNoteCloseBtn");
        },
        "TUpdateAvailableDialog");
    QList<LogLine> startLog;
    bool updatePanelShown = true;
    QStringList otherWindows;
    const int exitCode = RunProgram([&] {
        startLog = ShownLog();
        updatePanelShown = SerialSetup->STATUSPANEL4->isVisible();
        for (const QWidget* window :
             std::initializer_list<const QWidget*>{ERRFORM, AboutBox, UpdateAvailableDialog, QMMsg})
            otherWindows << (window == nullptr ? "missing" : window->isVisible() ? "shown" : "hidden");
        SerialSetup->CloseButton->trigger(); // File, Exit
    });

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(otherWindows, QStringList({"hidden", "hidden", "hidden", "hidden"}))
        << "the error dialog, the About box, the update dialog and the wait message";
    EXPECT_EQ(SerialSetup, nullptr) << "the program's end frees its windows";
    ASSERT_TRUE(firstStartPage.Answered()) << "the notification page is due at the first start";
    EXPECT_TRUE(notificationPage);
    // The window is usable while the update check runs, so its log is open by then.
    EXPECT_EQ(logLinesMeanwhile, 4);
    EXPECT_FALSE(updatePanelShown);
    ExpectLog(startLog, {HeaderLine, ClearLine, StartLine, BlankLine});

    ExpectLog(SavedLog(), {HeaderLine, ClearLine, StartLine, BlankLine, EndLine, BlankLine});
    const QMap<QString, QString> defaults = DefaultSetup();
    EXPECT_EQ(StoredSetup(defaults), defaults);
    EXPECT_EQ(
        StoredSetting(QStringLiteral("AutomaticUpdate\\UpdateNotification"), QStringLiteral("UpdateNotification")),
        QStringLiteral("0"));
    EXPECT_EQ(StoredSetting(QStringLiteral("AutomaticUpdate\\UpdateNotification"), QStringLiteral("FirstTimeStartID")),
              ProgramStartKey);
}

class NextStartTest : public WholeRunTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(NextStartTest, ShowsThePreviousLogUnlessClearedOnStart)
{
    const bool clearOnStart = GetParam();
    StoreUpdateCheckOff();
    EXPECT_EQ(RunProgram([&] {
                  SerialSetup->cbClearLogOnStart->setChecked(clearOnStart);
                  SerialSetup->CloseButton->trigger();
              }),
              0);
    ASSERT_TRUE(QFile::exists(LogFile()));

    QList<LogLine> log;
    bool boxTicked = !clearOnStart;
    EXPECT_EQ(RunProgram([&] {
                  log = ShownLog();
                  boxTicked = SerialSetup->cbClearLogOnStart->isChecked();
                  SerialSetup->close(); // the title bar's close box
              }),
              0);

    EXPECT_EQ(boxTicked, clearOnStart);
    if (clearOnStart)
        ExpectLog(log, {HeaderLine, ClearLine, StartLine, BlankLine});
    else
        ExpectLog(log, {HeaderLine, ClearLine, StartLine, BlankLine, EndLine, BlankLine, StartLine, BlankLine});
}

INSTANTIATE_TEST_SUITE_P(ClearOnStart, NextStartTest, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Ticked" : "Unticked"; });

qint32 CycleLines(const QList<LogLine>& Lines)
{
    return qint32(std::count_if(Lines.begin(), Lines.end(), [](const LogLine& Line) {
        return Line.Text.contains(QStringLiteral("Device Address: "));
    }));
}

TEST_F(WholeRunTest, ExitDuringALoopingRunEndsTheProgramAfterTheRequestInProgress)
{
    StoreUpdateCheckOff();
    ModbusSlave slave;
    ASSERT_TRUE(slave.StartTcp());
    // Exit comes while a request is in progress, once two answers have been counted.
    QTimer exitDuringRequest;
    QObject::connect(&exitDuringRequest, &QTimer::timeout, [&] {
        if (SerialSetup->m_qbmModbus.m_intBusy.load() == 0 || SerialSetup->CounterValue(SerialSetup->CounterValid) < 2)
            return;
        exitDuringRequest.stop();
        SerialSetup->CloseButton->trigger();
    });
    // What the program leaves once its event loop has ended, before its windows are freed.
    QList<LogLine> shownAtEnd;
    bool connectionOpenAtEnd = true;
    const auto atEnd = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
        shownAtEnd = ShownLog();
        connectionOpenAtEnd = SerialSetup->m_qbmModbus.m_blnOpen;
    });
    const int exitCode = RunProgram([&] {
        TSerialSetup& w = *SerialSetup;
        w.cpcStp1->setCurrentWidget(w.ctsStp1_Ethr);
        w.IpAddr->setText(QStringLiteral("127.0.0.1"));
        w.FixedPort502->setText(QString::number(slave.Port()));
        w.TotalRead->setText(QStringLiteral("10"));
        w.RepeatMessage->setChecked(true);
        exitDuringRequest.start(1);
        w.Start1->click(); // returns once the run has ended
    });
    QObject::disconnect(atEnd);

    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(connectionOpenAtEnd);
    const QList<LogLine> saved = SavedLog();
    ASSERT_GE(saved.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^End Program: ")).match(saved[saved.size() - 2].Text).hasMatch());
    EXPECT_GE(CycleLines(saved), 2);
    // After the saved lines only the answer to the request in progress, and no further request.
    ASSERT_GE(shownAtEnd.size(), saved.size());
    EXPECT_EQ(shownAtEnd.mid(0, saved.size()), saved);
    EXPECT_EQ(CycleLines(shownAtEnd), CycleLines(saved));
    EXPECT_LE(shownAtEnd.size() - saved.size(), 2) << ::testing::PrintToString(shownAtEnd.mid(saved.size()));
    EXPECT_EQ(StoredSetting(QStringLiteral("SETUP"), QStringLiteral("REPEAT")), QStringLiteral("1"));
    EXPECT_EQ(StoredSetting(QStringLiteral("SETUP"), QStringLiteral("READ_TOTAL")), QStringLiteral("10"));
}

// The start-up update check waits for its server up to its time-out: meanwhile the main window is
// on the screen and handles what comes, and a check that fails says nothing.
TEST_F(WholeRunTest, TheWindowIsPaintedAndUsableWhileTheStartUpCheckWaits)
{
    QTcpServer silentProxy; // accepts the connection and never answers
    ASSERT_TRUE(silentProxy.listen(QHostAddress::LocalHost));
    const QString notification = QStringLiteral("AutomaticUpdate\\UpdateNotification");
    const QString proxy = QStringLiteral("AutomaticUpdate\\ProxySettings");
    StoreSetting(notification, QStringLiteral("UpdateNotification"), QStringLiteral("1"));
    StoreSetting(notification, QStringLiteral("FirstTimeStartID"), ProgramStartKey);
    StoreSetting(proxy, QStringLiteral("USE"), QStringLiteral("1"));
    StoreSetting(proxy, QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    StoreSetting(proxy, QStringLiteral("PORT"), QString::number(silentProxy.serverPort()));

    // Looks at the program while the check waits for the proxy, then ends the wait; a check that
    // never comes to wait with the window on the screen is ended after a while all the same.
    bool exposed = false;
    bool postedHandled = false;
    bool posted = false;
    bool dialogOpened = false;
    QElapsedTimer waiting;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The update dialog belongs to the running check: the menu must not open it over it.
        if (UpdateAvailableDialog != nullptr && UpdateAvailableDialog->isVisible()) {
            dialogOpened = true;
            UpdateAvailableDialog->close();
        }
        const bool checking = UpdateAvailableDialog != nullptr && UpdateAvailableDialog->boolSuppressError;
        if (!checking || !silentProxy.hasPendingConnections())
            return;
        if (!waiting.isValid())
            waiting.start();
        exposed = exposed || (SerialSetup->isVisible() && SerialSetup->windowHandle()->isExposed());
        if (!posted) {
            posted = true;
            QMetaObject::invokeMethod(
                SerialSetup,
                [&] {
                    postedHandled = true;
                    SerialSetup->CheckforUpdate->trigger();
                    SerialSetup->AutoUpdateSettings1->trigger();
                },
                Qt::QueuedConnection);
        }
        if ((exposed && postedHandled) || waiting.elapsed() > 10000)
            UpdateAvailableDialog->WebUpdate1->Cancel();
    });
    watch.start(10);
    ModalScript messages;
    messages.Start();
    bool updatePanelShown = true;
    QList<LogLine> log;
    const SigningKey makerKey; // a build given the maker's key: the check goes on to the network
    const int exitCode = RunProgram(
        [&] {
            watch.stop();
            updatePanelShown = SerialSetup->STATUSPANEL4->isVisible();
            log = ShownLog();
            SerialSetup->close();
        },
        [&] { UpdateAvailableDialog->WebUpdate1->SetPublicKey(makerKey.PublicKeyPem()); });

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(waiting.isValid()) << "the check reached the proxy";
    EXPECT_TRUE(exposed) << "the main window was on the screen while the check waited";
    EXPECT_TRUE(postedHandled) << "the program handled events while the check waited";
    EXPECT_FALSE(dialogOpened) << "the menu opened the update dialog during the check";
    EXPECT_FALSE(updatePanelShown);
    EXPECT_TRUE(messages.Messages().isEmpty()) << messages.Messages().join(u'|').toStdString();
    ExpectLog(log, {HeaderLine, ClearLine, StartLine, BlankLine});
}

// How a user's state folder can be spoiled for the console, and the words that say so.
struct RefusedFolderCase
{
    const char* Name;
    bool (*Spoil)(const QString& Folder, const QString& Elsewhere);
    const char* Why;
};

void PrintTo(const RefusedFolderCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

class RefusedFolderTest : public WholeRunTest, public ::testing::WithParamInterface<RefusedFolderCase>
{};

const RefusedFolderCase RefusedFolderCases[] = {
    {"SymbolicLink", [](const QString& Folder, const QString& Elsewhere) { return QFile::link(Elsewhere, Folder); },
     "is a symbolic link"},
    {"PlainFile", [](const QString& Folder, const QString&) { return WriteFile(Folder, "not a folder"); },
     "is not a folder"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedFolderTest, ::testing::ValuesIn(RefusedFolderCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A state folder that the console refuses keeps the log in the window only. The user hears of it
// once, when the main window is on the screen, with the folder and why; not again at the close.
TEST_P(RefusedFolderTest, IsToldOnceWhenTheWindowIsShownAndTheLogStaysInTheWindow)
{
    StoreUpdateCheckOff();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(GetParam().Spoil(m_folders.TempFolder(), elsewhere.path()));
    bool overTheShownWindow = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalScript messages;
    messages.Step(
        "the warning about the folder", [] { return ActiveMessageBox() != nullptr; },
        [&] {
            overTheShownWindow = SerialSetup->isVisible() && SerialSetup->windowHandle()->isExposed() &&
                                 ActiveMessageBox()->parentWidget() == SerialSetup;
            icon = ActiveMessageBox()->icon();
            AnswerMessageBox(QMessageBox::Ok);
        });
    messages.Start();
    QList<LogLine> log;
    EXPECT_EQ(RunProgram([&] {
                  log = ShownLog();
                  SerialSetup->CloseButton->trigger();
              }),
              0);

    EXPECT_TRUE(messages.Finished()) << messages.Pending().toStdString();
    ASSERT_EQ(messages.Messages().size(), 1) << messages.Messages().join(u'|').toStdString();
    const QString& warning = messages.Messages()[0];
    EXPECT_TRUE(warning.contains(m_folders.TempFolder() + QLatin1Char(' ') + QLatin1String(GetParam().Why)))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("The log stays in the window only"))) << warning.toStdString();
    // What File, Save Log can still save: the window's lines, no more.
    EXPECT_TRUE(warning.contains(QStringLiteral("newest 999 lines"))) << warning.toStdString();
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(overTheShownWindow);
    ExpectLog(log, {HeaderLine, ClearLine, StartLine, BlankLine});
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing is written through the link";
}

} // namespace
