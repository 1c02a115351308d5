// The real program, started as a child process, and what the system does to it: SIGTERM (a
// logout, the session manager, kill), SIGHUP (the terminal that started it closes) and SIGINT
// (Ctrl+C) close it as File, Exit does, with the session saved and exit code 0, also while a
// modal window waits for the user; a signal that was ignored when it started stays ignored; a
// second signal while the close waits ends it at once. Under a file-size limit a write past the
// limit fails as on a full disk, and the program goes on.

#include "platform/richlog/RichLogStyles.h"
#include "platform/richlog/RichLogView.h"
#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"
#include "tests/console/ConsoleChild.h"
#include "tests/console/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

using ::testing::HasSubstr;

struct NamedSignal
{
    int Number;
    const char* Name;
};

void PrintTo(const NamedSignal& Signal, std::ostream* Stream)
{
    *Stream << Signal.Name;
}

std::string SignalName(const ::testing::TestParamInfo<NamedSignal>& Info)
{
    return Info.param.Name;
}

QByteArray Contents(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ProgramSignalsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_slave.StartTcp());
        StoreLoopSettings(m_slave.Port());
    }

    QString LogFile() const { return m_folders.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf"); }

    // A log of earlier sessions, Lines lines long, where the next start finds and shows it.
    bool PlantLog(qint32 Lines) const
    {
        StoreSetting(QStringLiteral("SETUP"), QStringLiteral("ClearLog"), QStringLiteral("0"));
        if (!QDir().mkpath(m_folders.TempFolder()))
            return false;
        RichLogView view;
        view.SetStyle(ConsoleLogStyleSheet());
        for (qint32 i = 0; i < Lines; ++i)
            view.AddTextNL(QStringLiteral("an earlier session's line %1").arg(i), 10, 0, 0);
        return view.SaveRTF(LogFile(), false);
    }

    const ScopedUserFolders m_folders;
    ModbusSlave m_slave;
};

// ---- A signal during a loop --------------------------------------------------------------------

class SignalDuringLoopTest : public ProgramSignalsTest, public ::testing::WithParamInterface<NamedSignal>
{};

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringLoopTest,
                         ::testing::Values(NamedSignal{SIGTERM, "SIGTERM"}, NamedSignal{SIGHUP, "SIGHUP"},
                                           NamedSignal{SIGINT, "SIGINT"}),
                         SignalName);

TEST_P(SignalDuringLoopTest, ClosesTheConsoleAsFileExitDoesWithTheSessionSaved)
{
    ConsoleChild child;
    ASSERT_TRUE(StartLoop(child));
    ASSERT_TRUE(child.Signal(GetParam().Number));
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    ExpectClosedAsByExit(child, LogFile());
    EXPECT_GE(RequestLines(SavedLogLines(LogFile())), 3) << "the session's requests are in the saved log";
}

// ---- A signal ignored at start -----------------------------------------------------------------

class IgnoredAtStartTest : public ProgramSignalsTest, public ::testing::WithParamInterface<NamedSignal>
{};

// SIGINT as in a job that a script starts in the background, SIGHUP as under nohup.
INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStartTest,
                         ::testing::Values(NamedSignal{SIGINT, "SIGINT"}, NamedSignal{SIGHUP, "SIGHUP"}), SignalName);

TEST_P(IgnoredAtStartTest, StaysIgnoredWhileSIGTERMStillCloses)
{
    ConsoleChild child({.IgnoredSignal = GetParam().Number});
    ASSERT_TRUE(StartLoop(child));
    ASSERT_TRUE(child.Signal(GetParam().Number));
    EXPECT_TRUE(child.WaitForAnswers(child.Answers() + 10)) << "the loop did not go on";
    ASSERT_TRUE(child.Signal(SIGTERM));
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    ExpectClosedAsByExit(child, LogFile());
}

// ---- A signal while a modal window waits -------------------------------------------------------

enum TModalSetUp : quint8
{
    msNone,
    msSilentSlave, // the slave does not answer: the error dialog asks what to do
    msRefusedPort, // nothing listens at the slave's address: Start warns
    msFirstStart,  // this version starts for the first time: the update dialog asks about checks
};

struct ModalCase
{
    const char* Name;
    TModalSetUp SetUp;
    const char* Command; // what opens the window; none when the start opens it
    const char* Window;  // its class
};

void PrintTo(const ModalCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

class SignalDuringModalTest : public ProgramSignalsTest, public ::testing::WithParamInterface<ModalCase>
{};

const ModalCase ModalCases[] = {
    {"ErrorDialog", msSilentSlave, "click Start1", "TERRFORM"},
    {"OpenFailedWarning", msRefusedPort, "click Start1", "QMessageBox"},
    {"SaveLogDialog", msNone, "click SaveButton", "QFileDialog"},
    {"ProxySettings", msNone, "click AutoUpdateSettings1", "TUpdateAvailableDialog"},
    {"FirstStartUpdatePage", msFirstStart, nullptr, "TUpdateAvailableDialog"},
};

INSTANTIATE_TEST_SUITE_P(Windows, SignalDuringModalTest, ::testing::ValuesIn(ModalCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(SignalDuringModalTest, ClosesTheWindowAndTheConsoleWithTheSessionSaved)
{
    const ModalCase& c = GetParam();
    if (c.SetUp == msSilentSlave)
        m_slave.Freeze();
    if (c.SetUp == msRefusedPort)
        StoreSetting(QStringLiteral("SETUP"), QStringLiteral("ModbusTcp_Port"), QString::number(RefusingPort()));
    if (c.SetUp == msFirstStart)
        StoreSetting(QStringLiteral("AutomaticUpdate\\UpdateNotification"), QStringLiteral("FirstTimeStartID"),
                     QStringLiteral("an earlier version's key"));
    ConsoleChild child;
    ASSERT_TRUE(child.Start());
    child.Command(QStringLiteral("set TotalRead 10"));
    if (c.Command != nullptr)
        child.Command(QString::fromLatin1(c.Command));
    ASSERT_FALSE(child.WaitForLine(QStringLiteral("modal ") + QString::fromLatin1(c.Window)).isEmpty())
        << child.Lines().join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(child.Signal(SIGTERM));
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    ExpectClosedAsByExit(child, LogFile());
}

// The program's error message ends it without saving anything of the session: a signal that
// comes while the message waits answers it, and saves nothing either.
TEST_F(ProgramSignalsTest, SignalDuringTheErrorMessageEndsTheProgramWithNothingSaved)
{
    ASSERT_TRUE(PlantLog(3));
    const QByteArray settingsBefore = Contents(m_folders.SettingsFile());
    const QByteArray logBefore = Contents(LogFile());
    ConsoleChild child;
    ASSERT_TRUE(child.Start());
    child.Command(QStringLiteral("set TotalRead 10"));
    child.Command(QStringLiteral("throw Injected fault"));
    EXPECT_EQ(
        child.WaitForLine(QStringLiteral("message ")),
        QStringLiteral("message %1: EXCEPTION ERROR: Injected fault Program Aborted!").arg(int(QMessageBox::Critical)));
    ASSERT_TRUE(child.Signal(SIGTERM));
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    EXPECT_EQ(child.ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.ExitCode(), 1);
    EXPECT_EQ(Contents(m_folders.SettingsFile()), settingsBefore);
    EXPECT_EQ(Contents(LogFile()), logBefore);
}

// ---- A second signal ---------------------------------------------------------------------------

struct SignalPair
{
    NamedSignal First;
    NamedSignal Second;
};

void PrintTo(const SignalPair& Pair, std::ostream* Stream)
{
    *Stream << Pair.First.Name << " then " << Pair.Second.Name;
}

class SecondSignalTest : public ProgramSignalsTest, public ::testing::WithParamInterface<SignalPair>
{};

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignalTest,
                         ::testing::Values(SignalPair{{SIGTERM, "SIGTERM"}, {SIGTERM, "SIGTERM"}},
                                           SignalPair{{SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}}),
                         [](const auto& Info) {
                             return std::string(Info.param.First.Name) + "Then" + Info.param.Second.Name;
                         });

// The close that the first signal began waits in its warning that the log could not be saved (the
// log of earlier sessions is larger than the file-size limit lets the close write): the second
// signal ends the program at once, as it ends any program. The settings were saved before the
// warning came up.
TEST_P(SecondSignalTest, EndsTheProgramAtOnceWhileTheCloseWaits)
{
    ASSERT_TRUE(PlantLog(2000));
    ConsoleChild child({.FileSizeLimit = 32 * 1024});
    ASSERT_TRUE(child.Start());
    child.Command(QStringLiteral("set TotalRead 10"));
    ASSERT_TRUE(child.Signal(GetParam().First.Number));
    EXPECT_THAT(child.WaitForLine(QStringLiteral("message ")).toStdString(),
                HasSubstr("The log could not be saved to " + LogFile().toStdString()))
        << child.Lines().join(QStringLiteral(" | ")).toStdString() << " / ended " << child.ExitStatus() << " "
        << child.ExitCode();
    ASSERT_TRUE(child.Signal(GetParam().Second.Number));
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    EXPECT_EQ(child.ExitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.ExitCode(), GetParam().Second.Number);
    EXPECT_EQ(StoredSetting(QStringLiteral("SETUP"), QStringLiteral("READ_TOTAL")), QStringLiteral("10"));
}

// ---- What the program leaves to the programs it starts -----------------------------------------

// The update's restart starts the new version from the running program: the pipe that carries
// the signals to the event loop must not stay open in it, nor any other pipe of the program.
TEST_F(ProgramSignalsTest, NoPipeOfTheProgramStaysOpenInTheProgramsItStarts)
{
    ConsoleChild child;
    ASSERT_TRUE(child.Start());
    const QString process = QStringLiteral("/proc/%1/").arg(child.Pid());
    const QStringList descriptors = QDir(process + QStringLiteral("fd")).entryList(QDir::Files | QDir::System);
    qint32 pipes = 0;
    for (const QString& descriptor : descriptors) {
        const QString target = QFile::symLinkTarget(process + QStringLiteral("fd/") + descriptor);
        if (descriptor.toInt() <= STDERR_FILENO || !target.contains(QLatin1String("pipe:")))
            continue;
        const QString info = QString::fromLatin1(Contents(process + QStringLiteral("fdinfo/") + descriptor));
        const QString flags = info.section(QStringLiteral("flags:"), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
        bool octal = false;
        const qint64 value = flags.toLongLong(&octal, 8);
        ASSERT_TRUE(octal) << info.toStdString();
        EXPECT_NE(value & O_CLOEXEC, 0) << "descriptor " << descriptor.toStdString();
        ++pipes;
    }
    EXPECT_GT(pipes, 0) << "the program has no pipe to look at";
    ASSERT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.WaitForEnd());
}

// ---- A file-size limit ---------------------------------------------------------------------------

// Under a limit on the size of its files (ulimit -f) the log's older lines cannot be kept once
// their file reaches it: the loop goes on, the log says so in red, and the close says that the
// log could not be saved; the settings, which fit, are saved. Nothing kills the program.
TEST_F(ProgramSignalsTest, AFileSizeLimitIsMetAsAFullDisk)
{
    const QString reason = qt_error_string(EFBIG);
    ConsoleChild child({.FileSizeLimit = 16 * 1024});
    ASSERT_TRUE(StartLoop(child));
    const QString dropped = child.WaitForLine(QStringLiteral("dropped: "), 120000);
    EXPECT_THAT(dropped.toStdString(), HasSubstr("Error > Older log lines are being dropped"));
    EXPECT_THAT(dropped.toStdString(), HasSubstr("(" + reason.toStdString() + ")"));
    EXPECT_TRUE(child.WaitForAnswers(child.Answers() + 20)) << "the loop did not go on";

    child.Command(QStringLiteral("click CloseButton"));
    const QString message = child.WaitForLine(QStringLiteral("message "));
    EXPECT_THAT(message.toStdString(), HasSubstr("The log could not be saved to " + LogFile().toStdString()));
    EXPECT_THAT(message.toStdString(), HasSubstr(reason.toStdString()));
    child.Command(QStringLiteral("ok"));
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    EXPECT_EQ(child.ExitStatus(), QProcess::NormalExit) << "ended by signal " << child.ExitCode();
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(StoredSetting(QStringLiteral("SETUP"), QStringLiteral("READ_TOTAL")), QStringLiteral("10"));
}

} // namespace
