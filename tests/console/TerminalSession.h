#pragma once

// A terminal window with an interactive shell in it, as a user opens one to start the console
// from: the window is the master end of a pseudo-terminal, bash runs on its other end as the
// leader of the terminal's session, and what is typed into the window reaches the shell or the
// job that it runs in the foreground. The console is such a job: the test driver's copy of the
// program (tests/console/child), taking its commands from the terminal. Closing the window closes
// the master end: the system hangs the terminal up, and the system and the shell signal the job
// as they do when a user closes a terminal window. While the object lives the test process takes
// in the shell's orphans (it is their subreaper), so that it learns how the console ended after
// the shell has gone.

#include "tests/console/ChildReport.h"

#include <QString>

#include <optional>
#include <sys/types.h>

class TerminalSession
{
public:
    // Opens the window with the shell in it; Opened tells whether that worked.
    TerminalSession();
    ~TerminalSession(); // ends whatever of it still runs
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool Opened() const { return m_shell > 0; }
    // Types the console's command into the shell and waits until the console's window is shown;
    // false when it is not within a while.
    bool StartConsole();
    // One command of the driver, typed into the console; returns once the console has carried it
    // out, or false, with a failure added, when it has not.
    bool Command(const QString& Line);
    // What the terminal shows: the shell's prompts and echoes, and the driver's report.
    ChildReport& Report() { return m_report; }

    void CloseWindow();
    // Waits, once the window is closed, until the shell and the console have ended; the console's
    // wait status (as waitpid gives it), or none when either still runs after TimeoutMs or the
    // shell took the console's status itself.
    std::optional<int> WaitForConsoleEnd(int TimeoutMs = 30000);

private:
    bool WaitForMore(int TimeoutMs);
    void Type(const QString& Line);

    int m_master = -1;
    pid_t m_shell = 0;
    pid_t m_console = 0;
    ChildReport m_report{[this](int TimeoutMs) { return WaitForMore(TimeoutMs); }};
};
