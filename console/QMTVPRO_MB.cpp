// Program entry: the application object, its title and help file, the windows in their order
// of creation, and the event loop until the main window is closed.

#include "console/Commerr.h"
#include "console/ProgramInfo.h"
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
    // The About box, the update dialog and the message window are created here, in this order,
    // once they exist; the About box then installs the program's own exception hook in place of
    // the error dialog's.
    return application.Run();
}
