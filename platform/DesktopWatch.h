#pragma once

// Qt connects to the desktop while the application object is made. Where there is none (no
// display named, as on a server reached over SSH, or one named that no server answers), Qt ends
// the program with abort: a core dump, and advice to reinstall that does not help. While the
// watch is on, that end is the program's own instead: one line on standard error that says what
// the program needs and how to run it without a desktop, and exit code 1.

// Starts the watch, unless QT_QPA_PLATFORM names the platform to use. Qt's messages are held
// back from now on, since those that come before such an end are part of Qt's account of it.
void StartDesktopWatch();
// Ends the watch once the application object stands: the held messages go where they would have
// gone, in their order.
void EndDesktopWatch();
