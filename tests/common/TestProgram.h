#pragma once

// The shared body of every test program's main.

enum class TestDisplay
{
    Offscreen,      // Qt's offscreen platform: no X server, no window manager
    PrivateDesktop, // a private X server with a window manager, on Qt's xcb platform
};

// Creates the console's application object on Display and runs the tests named on the
// command line. Listing the tests needs no display: it always runs offscreen.
int RunTestProgram(int argc, char** argv, TestDisplay Display);
