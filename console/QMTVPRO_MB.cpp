// Program entry: the application object, the program's windows, and the event loop until the
// main window is closed.

#include "console/ProgramStart.h"
#include "platform/Application.h"

// The program reads no command-line arguments, and hands none of them on to Qt.
int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    StartProgram(application);
    return application.Run();
}
