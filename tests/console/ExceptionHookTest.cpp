// The program's exception hook, in the real program started as a child process: an exception
// that escapes an event handler shows its message, ends the program with exit code 1 and leaves
// the stored settings and the saved log as the last run left them. Beside it, the program's
// command line: it takes no arguments, so Qt's own options change nothing either.

#include "console/ProgramInfo.h"
#include "platform/richlog/RichLogView.h"
#include "support/uReg.h"
#include "tests/common/TestSupport.h"
#include "tests/console/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct ChildRun
{
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QString Output;
};

class ExceptionHookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // What the last run left: settings that keep the log, and the log itself.
        TReg reg;
        reg.SetPath(QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE"));
        reg.WriteString(QStringLiteral("SETUP"), QStringLiteral("ClearLog"), QStringLiteral("0"));
        reg.WriteString(QStringLiteral("SETUP"), QStringLiteral("ADDRESS"), QStringLiteral("17"));
        StoreUpdateCheckOff();
        ASSERT_TRUE(QDir().mkpath(m_folders.TempFolder()));
        RichLogView view;
        view.SetStyle(ConsoleLogStyleSheet());
        view.AddTextNL(QStringLiteral("the last run's log"), 10, 0, 0);
        ASSERT_TRUE(view.SaveRTF(LogFile(), false));
        m_settingsBefore = Contents(m_folders.SettingsFile());
        m_logBefore = Contents(LogFile());
        ASSERT_FALSE(m_settingsBefore.isEmpty());
    }

    QString LogFile() const { return m_folders.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf"); }

    static QByteArray Contents(const QString& Path)
    {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the program with the fault driver; Action "throw", "close" or "describe".
    ChildRun Run(const char* Action, const QString& Fault = QString(), const QStringList& Arguments = {})
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QMS_CHILD_ACTION"), QString::fromLatin1(Action));
        environment.insert(QStringLiteral("QMS_CHILD_FAULT"), Fault);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(QMS_FAULT_CHILD), Arguments);
        EXPECT_TRUE(child.waitForStarted(10000));
        EXPECT_TRUE(child.waitForFinished(60000)) << "the child did not end";
        return ChildRun{child.exitCode(), child.exitStatus(), QString::fromUtf8(child.readAllStandardOutput())};
    }

    ScopedUserFolders m_folders;
    QByteArray m_settingsBefore;
    QByteArray m_logBefore;
};

TEST_F(ExceptionHookTest, ExceptionShowsItsMessageAndEndsWithExitCodeOne)
{
    const struct
    {
        const char* Fault;
        const char* Message;
    } cases[] = {
        // Once the program runs, the hook is the About box's (no blank before the colon), though
        // the box has never been shown.
        {"Injected fault", "EXCEPTION ERROR: Injected fault Program Aborted!"},
        {"", "EXCEPTION ERROR:  Program Aborted!"}, // the fixed parts joined directly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        const ChildRun run = Run("throw", QString::fromLatin1(c.Fault));
        EXPECT_EQ(run.Status, QProcess::NormalExit);
        EXPECT_EQ(run.ExitCode, 1);
        const QStringList lines = run.Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines, QStringList({QStringLiteral("window shown"), QStringLiteral("message %1: %2")
                                                                          .arg(int(QMessageBox::Critical))
                                                                          .arg(QString::fromLatin1(c.Message))}));
        EXPECT_EQ(Contents(m_folders.SettingsFile()), m_settingsBefore) << "no settings are saved";
        EXPECT_EQ(Contents(LogFile()), m_logBefore) << "no end line, no log save";
    }
}

TEST_F(ExceptionHookTest, NormalCloseSavesBothAndEndsWithExitCodeZero)
{
    // The other side of the comparison above: the same program closed by the user saves.
    const ChildRun run = Run("close");
    EXPECT_EQ(run.Status, QProcess::NormalExit);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, QStringLiteral("window shown\n"));
    EXPECT_NE(Contents(m_folders.SettingsFile()), m_settingsBefore);
    EXPECT_TRUE(Contents(m_folders.SettingsFile()).contains("\"ADDRESS\"=\"17\""));
    const QByteArray log = Contents(LogFile());
    EXPECT_TRUE(log.contains("the last run's log"));
    EXPECT_TRUE(log.contains("End Program: "));
}

TEST_F(ExceptionHookTest, QtsOwnCommandLineOptionsChangeNothing)
{
    const ChildRun run =
        Run("describe", QString(), {"-reverse", "-qwindowtitle", "Replaced caption", "-style", "Windows", "unknown"});
    EXPECT_EQ(run.Status, QProcess::NormalExit);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({"window shown", "caption: " + ProgramTitle, "direction: left to right", "style: fusion"}));
}

} // namespace
