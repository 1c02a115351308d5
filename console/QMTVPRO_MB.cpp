// Program entry: the application object, its title and help file, the windows in their order
// of creation, and the event loop until the main window is closed.

#include "console/Commerr.h"
#include "console/Help.h"
#include "console/ProgramInfo.h"
#include "console/QMMessage.h"
#include "console/Serial.h"
#include "platform/Application.h"

// The program reads no command-line arguments; Qt's own options are left to Qt.
int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(ProgramTitle);
    application.SetHelpFile(ProgramHelpFile);
    application.CreateForm(SerialSetup); // the first window created is the main window
    application.CreateForm(ERRFORM);
    application.CreateForm(AboutBox); // installs the program's exception hook for good
    // The update dialog is created here, once it exists.
    application.CreateForm(QMMsg);
    return application.Run();
}
