// Program entry: the application object, the program's windows, and the event loop until the
// main window is closed.

#include "console/ProgramStart.h"
#include "platform/Application.h"
#include "platform/DesktopWatch.h"
#include "platform/TerminationSignals.h"
#include "platform/update/UpdateInstaller.h"

// The program reads no command-line arguments, and hands none of them on to Qt.
int main(int argc, char** argv)
{
    // Before the first write: under a file-size limit a write past it fails, as on a full disk,
    // and the program goes on and says so, instead of being killed with its session unsaved.
    IgnoreFileSizeLimitSignal();
    // Before anything loads a file of the program's folder, the application object among them (Qt
    // looks there for qt.conf and plugins): an update that a crash interrupted is finished or
    // undone, so that this start and every later one find one whole version. It needs no desktop,
    // so a start without one still mends the folder.
    RecoverInterruptedUpdates(RunningProgramFolder());
    // Making the application object connects to the desktop, or fails for want of one.
    StartDesktopWatch();
    TApplication application(argc, argv);
    EndDesktopWatch();
    // A logout, kill, or the closing of the terminal that started the program ends it as File,
    // Exit does, with the session saved.
    application.TerminateOnSignals();
    StartProgram(application);
    return application.Run();
}
