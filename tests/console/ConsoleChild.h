#pragma once

// The real program (its entry linked with the test driver of tests/console/child) as a child
// process, driven as a user would drive it through the driver's commands on its standard input,
// and ended by the signals that the system sends it. The child starts with the signals at what a
// program started from a desktop gets, whatever the test program itself has set.

#include "tests/console/ChildReport.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>

struct ConsoleChildOptions
{
    // Qt's platform: "offscreen", or "xcb" on the display named by DISPLAY.
    QString Platform = QStringLiteral("offscreen");
    // The limit on the size of any file the child writes (ulimit -f).
    rlim_t FileSizeLimit = RLIM_INFINITY;
    // Signals ignored when the child starts (nohup, a job started in the background); 0 for none.
    int IgnoredSignal = 0;
};

class ConsoleChild
{
public:
    explicit ConsoleChild(const ConsoleChildOptions& Options = {});
    ~ConsoleChild(); // kills a child still running
    ConsoleChild(const ConsoleChild&) = delete;
    ConsoleChild& operator=(const ConsoleChild&) = delete;

    // Starts the child in the user's world that the environment names (ScopedUserFolders) and
    // waits until its main window is shown; false when it is not within a while.
    bool Start();
    // One command of the driver: "click NAME", "set NAME TEXT", "ok", "throw TEXT". Returns once
    // the child has carried it out (a click once it has begun); false, with a failure added, when
    // it has not.
    bool Command(const QString& Line);
    // Sends Signal to the child.
    bool Signal(int Number) const;

    // The child's report on its standard output (ChildReport).
    QString WaitForLine(const QString& Prefix, int TimeoutMs = 20000)
    {
        return m_report.WaitForLine(Prefix, TimeoutMs);
    }
    bool WaitForAnswers(qint32 Count, int TimeoutMs = 20000) { return m_report.WaitForAnswers(Count, TimeoutMs); }
    qint32 Answers() const { return m_report.Answers(); }
    QStringList Lines() const { return m_report.Lines(); }
    // Waits for the child's end; false when it still runs after TimeoutMs.
    bool WaitForEnd(int TimeoutMs = 20000);

    qint64 Pid() const { return m_process.processId(); }
    QProcess::ExitStatus ExitStatus() const { return m_process.exitStatus(); }
    // The exit code, or the number of the signal that ended the child.
    int ExitCode() const { return m_process.exitCode(); }
    // What the child has written to its standard error so far; it is passed on to the test's own.
    QString ErrorOutput();

private:
    bool WaitForMore(int TimeoutMs);

    QProcess m_process;
    ChildReport m_report{[this](int TimeoutMs) { return WaitForMore(TimeoutMs); }};
    QByteArray m_errors;
};

// Stores what a looping run against the Modbus TCP slave on SlavePort needs: its address on the
// Ethernet page, Loop Command ticked and the longest response delay.
void StoreLoopSettings(quint16 SlavePort);
// Starts Child, changes "Number of Registers" to 10 in the session (a setting that only a save at
// the close stores) and starts the loop; true once the child has counted three answers.
bool StartLoop(ConsoleChild& Child);
struct LogLine;
// The lines of the log saved at LogFile; none when it cannot be read.
QList<LogLine> SavedLogLines(const QString& LogFile);
// How many requests Lines log.
qint32 RequestLines(const QList<LogLine>& Lines);
// What the close saves, as File, Exit saves it: the log saved at LogFile ends with the "End
// Program: " line and its blank line, and the session's "Number of Registers" (10) is stored.
void ExpectSessionSavedAsByExit(const QString& LogFile);
// What the close leaves, as File, Exit leaves it: the child ended normally with exit code 0, and
// the session is saved (ExpectSessionSavedAsByExit).
void ExpectClosedAsByExit(const ConsoleChild& Child, const QString& LogFile);
