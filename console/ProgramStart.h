#pragma once

// The program's start-up up to its event loop, shared by the program entry and the tests that
// run the whole program in their own process.

class TApplication;

// Gives the application object its look, title and help file and creates the program's windows
// in their order: the main window (created first, which makes it the main window), the error
// dialog, the About box (which installs the program's exception hook for good), the update
// dialog and the wait message. All of them exist, hidden, before Run shows the main window, whose show
// handler relies on that.
void StartProgram(TApplication& Application);
