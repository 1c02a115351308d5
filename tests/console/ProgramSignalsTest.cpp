// The real program, started as a child process, and what the system does to it: SIGTERM (a
// logout, the session manager, kill), SIGHUP (the terminal that started it closes) and SIGINT
// (Ctrl+C) close it as File, Exit does, with the session saved and exit code 0, also while a
// modal window waits for the user, and also when a logout or a closing terminal sends two of them
// at once; a signal that was ignored when it started stays ignored. While the close is under way
// SIGTERM and SIGHUP change nothing, and only Ctrl+C pressed again ends it at once. A close that a
// signal asked for waits for nobody: what it could not save is said on standard error and in the
// exit code. Under a file-size limit a write past the limit fails as on a full disk, and the
// program goes on.

#include "platform/richlog/RichLogStyles.h"
#include "platform/richlog/RichLogView.h"
#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"
#include "tests/console/ConsoleChild.h"
#include "tests/console/ProgramRun.h"
#include "tests/console/TerminalSession.h"
#include "update/QmsAutoUpdate.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

// What a close that a signal asked for and that could not save the session whole ends with, as the
// README tells scripts and session managers.
constexpr int SessionNotSavedExitCode = 74;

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

// One signal, or two sent back to back as a logout sends them (a session manager stopping the
// session sends SIGTERM and SIGHUP at once).
struct SignalBurst
{
    const char* Name;
    int First;
    int Second; // 0 for none
};

void PrintTo(const SignalBurst& Burst, std::ostream* Stream)
{
    *Stream << Burst.Name;
}

class SignalDuringLoopTest : public ProgramSignalsTest, public ::testing::WithParamInterface<SignalBurst>
{};

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringLoopTest,
                         ::testing::Values(SignalBurst{"SIGTERM", SIGTERM, 0}, SignalBurst{"SIGHUP", SIGHUP, 0},
                                           SignalBurst{"SIGINT", SIGINT, 0},
                                           SignalBurst{"SIGTERMAndSIGHUP", SIGTERM, SIGHUP},
                                           SignalBurst{"SIGHUPAndSIGTERM", SIGHUP, SIGTERM}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(SignalDuringLoopTest, ClosesTheConsoleAsFileExitDoesWithTheSessionSaved)
{
    ConsoleChild child;
    ASSERT_TRUE(StartLoop(child));
    ASSERT_TRUE(child.Signal(GetParam().First));
    if (GetParam().Second != 0) {
        ASSERT_TRUE(child.Signal(GetParam().Second));
    }
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    ExpectClosedAsByExit(child, LogFile());
    EXPECT_GE(RequestLines(SavedLogLines(LogFile())), 3) << "the session's requests are in the saved log";
}

// ---- A terminal window that closes -------------------------------------------------------------

// The console started from an interactive shell in a terminal window, which the user closes during
// a loop: the system hangs the terminal up, the shell sends SIGHUP to its job on its way out, and
// the system sends the job another as the shell ends. Both are the one request to close. How the
// two meet the console varies from one try to the next, so the test makes a few.
TEST_F(ProgramSignalsTest, AClosedTerminalWindowClosesTheConsoleAsFileExitDoes)
{
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(::testing::Message() << "attempt " << attempt);
        StoreSetting(QStringLiteral("SETUP"), QStringLiteral("READ_TOTAL"), QStringLiteral("1"));
        QFile::remove(LogFile());
        TerminalSession terminal;
        ASSERT_TRUE(terminal.Opened());
        ASSERT_TRUE(terminal.StartConsole()) << terminal.Report().Lines().join(QStringLiteral(" | ")).toStdString();
        terminal.Command(QStringLiteral("set TotalRead 10"));
        terminal.Command(QStringLiteral("click Start1"));
        ASSERT_TRUE(terminal.Report().WaitForAnswers(3)) << "the loop did not run";
        terminal.CloseWindow();
        const std::optional<int> status = terminal.WaitForConsoleEnd();
        ASSERT_TRUE(status.has_value()) << "the console still runs, or the shell took its status";
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        ExpectSessionSavedAsByExit(LogFile());
    }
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
    int Answer;          // the result that its close box ends it with
};

void PrintTo(const ModalCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

class SignalDuringModalTest : public ProgramSignalsTest, public ::testing::WithParamInterface<ModalCase>
{};

const ModalCase ModalCases[] = {
    {"ErrorDialog", msSilentSlave, "click Start1", "TERRFORM", QDialog::Rejected},
    {"OpenFailedWarning", msRefusedPort, "click Start1", "QMessageBox", QDialog::Rejected},
    {"SaveLogDialog", msNone, "click SaveButton", "QFileDialog", QDialog::Rejected},
    {"ProxySettings", msNone, "click AutoUpdateSettings1", "TUpdateAvailableDialog", mrCancel},
    {"FirstStartUpdatePage", msFirstStart, nullptr, "TUpdateAvailableDialog", mrCancel},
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
    // Answered, not merely left behind by the event loops' end, and before the close saves what
    // the answer leaves.
    const QStringList lines = child.Lines();
    const qsizetype answered =
        lines.indexOf(QStringLiteral("finished %1 %2").arg(QString::fromLatin1(c.Window)).arg(c.Answer));
    EXPECT_GE(answered, 0) << lines.join(QStringLiteral(" | ")).toStdString();
    EXPECT_LT(answered, lines.indexOf(QStringLiteral("main window closes")))
        << lines.join(QStringLiteral(" | ")).toStdString();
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

// ---- A signal while the close is under way ------------------------------------------------------

// The lock of the settings store, held as another console holds it while it saves its settings:
// the close of this one waits for it before it saves its own.
class HeldSettings
{
public:
    explicit HeldSettings(const QString& SettingsFile)
        : m_lock(::open(QFile::encodeName(SettingsFile + QStringLiteral(".lock")).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        m_held = m_lock >= 0 && ::flock(m_lock, LOCK_EX) == 0;
    }
    ~HeldSettings() { Release(); }
    HeldSettings(const HeldSettings&) = delete;
    HeldSettings& operator=(const HeldSettings&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
    }
    // Waits until the process Pid waits for the lock, as the system's list of locks shows it.
    static bool WaitedForBy(qint64 Pid)
    {
        const QDeadlineTimer deadline(20000);
        const QRegularExpression waiting(QStringLiteral("-> FLOCK +ADVISORY +WRITE +%1 ").arg(Pid));
        while (!deadline.hasExpired()) {
            if (waiting.match(QString::fromLatin1(Contents(QStringLiteral("/proc/locks")))).hasMatch())
                return true;
            QThread::msleep(10);
        }
        return false;
    }

private:
    int m_lock;
    bool m_held = false;
};

struct SignalPair
{
    NamedSignal First;
    NamedSignal Second;
    bool EndsAtOnce; // else the close goes on as the first signal asked
};

void PrintTo(const SignalPair& Pair, std::ostream* Stream)
{
    *Stream << Pair.First.Name << " then " << Pair.Second.Name;
}

class SignalDuringTheCloseTest : public ProgramSignalsTest, public ::testing::WithParamInterface<SignalPair>
{};

constexpr NamedSignal Term{SIGTERM, "SIGTERM"};
constexpr NamedSignal Hup{SIGHUP, "SIGHUP"};
constexpr NamedSignal Int{SIGINT, "SIGINT"};

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheCloseTest,
                         ::testing::Values(SignalPair{Term, Term, false}, SignalPair{Term, Hup, false},
                                           SignalPair{Hup, Term, false}, SignalPair{Hup, Hup, false},
                                           SignalPair{Int, Term, false}, SignalPair{Int, Int, true},
                                           SignalPair{Term, Int, true}),
                         [](const auto& Info) {
                             return std::string(Info.param.First.Name) + "Then" + Info.param.Second.Name;
                         });

// The close that the first signal began has saved the log and waits to save the settings. A
// second SIGTERM or SIGHUP asks for the same close again and changes nothing: once the settings
// are free the close ends as File, Exit ends. Only Ctrl+C pressed again ends the program at once,
// as it ends any program.
TEST_P(SignalDuringTheCloseTest, OnlyASecondSIGINTEndsTheProgramAtOnce)
{
    ConsoleChild child;
    ASSERT_TRUE(StartLoop(child));
    HeldSettings settings(m_folders.SettingsFile());
    ASSERT_TRUE(settings.Held());
    ASSERT_TRUE(child.Signal(GetParam().First.Number));
    ASSERT_TRUE(HeldSettings::WaitedForBy(child.Pid())) << "the close does not wait for the settings";
    ASSERT_TRUE(child.Signal(GetParam().Second.Number));
    if (GetParam().EndsAtOnce) {
        ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
        EXPECT_EQ(child.ExitStatus(), QProcess::CrashExit);
        EXPECT_EQ(child.ExitCode(), GetParam().Second.Number);
        return;
    }
    settings.Release();
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    ExpectClosedAsByExit(child, LogFile());
}

// ---- A close that nobody watches ---------------------------------------------------------------

// A close that a signal asked for (a logout, with nobody at the screen) and that could not save
// the session whole: no box waits for a key, what the box would have said is on standard error,
// and the exit code tells that something was lost.
void ExpectEndedUnwatchedWithTheSessionNotSaved(ConsoleChild& Child)
{
    ASSERT_TRUE(Child.WaitForEnd(30000)) << "the program still runs";
    EXPECT_EQ(Child.ExitStatus(), QProcess::NormalExit) << "ended by signal " << Child.ExitCode();
    EXPECT_EQ(Child.ExitCode(), SessionNotSavedExitCode);
    EXPECT_EQ(Child.Lines().filter(QRegularExpression(QStringLiteral("^modal "))), QStringList()) << "a window came up";
}

// The log of the session cannot be kept whole under the file-size limit, nor saved at the close.
TEST_F(ProgramSignalsTest, AnUnwatchedCloseTellsOnStandardErrorThatTheLogWasNotSaved)
{
    const std::string reason = qt_error_string(EFBIG).toStdString();
    ConsoleChild child({.FileSizeLimit = 16 * 1024});
    ASSERT_TRUE(StartLoop(child));
    ASSERT_FALSE(child.WaitForLine(QStringLiteral("dropped: "), 120000).isEmpty()) << "no line was dropped";
    ASSERT_TRUE(child.Signal(SIGTERM));
    ExpectEndedUnwatchedWithTheSessionNotSaved(child);
    const std::string told = child.ErrorOutput().toStdString();
    EXPECT_THAT(told, HasSubstr("The log could not be saved to " + LogFile().toStdString() + ": " + reason + "."));
    EXPECT_THAT(told, ContainsRegex("[0-9]+ older lines of the log could not be kept \\(" + reason + "\\)"));
    EXPECT_EQ(StoredSetting(QStringLiteral("SETUP"), QStringLiteral("READ_TOTAL")), QStringLiteral("10"));
}

// Another program has put a folder where the settings store keeps its lock: no setting can be
// written. The log is saved.
TEST_F(ProgramSignalsTest, AnUnwatchedCloseTellsOnStandardErrorThatTheSettingsWereNotSaved)
{
    const QString lock = m_folders.SettingsFile() + QStringLiteral(".lock");
    ConsoleChild child;
    ASSERT_TRUE(StartLoop(child));
    ASSERT_TRUE(QFile::remove(lock) && QDir().mkdir(lock));
    ASSERT_TRUE(child.Signal(SIGHUP));
    ExpectEndedUnwatchedWithTheSessionNotSaved(child);
    EXPECT_THAT(child.ErrorOutput().toStdString(),
                HasSubstr("The settings could not be saved: cannot open the lock file " + lock.toStdString() + ": " +
                          qt_error_string(EISDIR).toStdString()));
    const QList<LogLine> saved = SavedLogLines(LogFile());
    ASSERT_GE(saved.size(), 2) << "no log saved";
    EXPECT_TRUE(saved[saved.size() - 2].Text.startsWith(QLatin1String("End Program: ")));
}

// The temp folder cannot be used (something that is not a folder stands in its place): the user
// was told at the start that the log stays in the window only, and it is lost at the close.
TEST_F(ProgramSignalsTest, AnUnwatchedCloseTellsOnStandardErrorThatTheLogWasNotKept)
{
    QFile standIn(m_folders.TempFolder());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(m_folders.TempFolder()).path()) && standIn.open(QIODevice::WriteOnly));
    standIn.close();
    ConsoleChild child;
    ASSERT_TRUE(child.Start());
    ASSERT_FALSE(child.WaitForLine(QStringLiteral("message ")).isEmpty()) << "no warning at the start";
    ASSERT_TRUE(child.Signal(SIGTERM));
    ASSERT_TRUE(child.WaitForEnd()) << "the program still runs";
    EXPECT_EQ(child.ExitStatus(), QProcess::NormalExit) << "ended by signal " << child.ExitCode();
    EXPECT_EQ(child.ExitCode(), SessionNotSavedExitCode);
    EXPECT_THAT(child.ErrorOutput().toStdString(),
                HasSubstr("The log was not kept: the folder for the log's files cannot be used: " +
                          m_folders.TempFolder().toStdString() + " is not a folder."));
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
