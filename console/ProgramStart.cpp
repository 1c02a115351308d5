/*
 * Prepares the application object and creates the program's windows, in a fixed order, before the
 * event loop starts.
 */
#include "console/ProgramStart.h"

#include "console/Commerr.h"
#include "console/Help.h"
#include "console/ProgramInfo.h"
#include "console/QMMessage.h"
#include "console/Serial.h"
#include "platform/Application.h"
#include "update/QmsAutoUpdate.h"

void StartProgram(TApplication& Application)
{
    Application.Initialize();
    Application.SetTitle(ProgramTitle);
    Application.SetHelpFile(ProgramHelpFile);
    Application.CreateForm(SerialSetup);
    Application.CreateForm(ERRFORM);
    // Its creation installs the exception hook that reports an exception and halts the program.
    Application.CreateForm(AboutBox);
    Application.CreateForm(UpdateAvailableDialog);
    Application.CreateForm(QMMsg);
}
