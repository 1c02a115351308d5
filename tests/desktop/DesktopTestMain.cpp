#include "tests/common/TestProgram.h"

// These tests need what only a real desktop does: a window manager that moves the focus, menus
// that grab the input, windows that the X server maps in its own time.
int main(int argc, char** argv)
{
    return RunTestProgram(argc, argv, TestDisplay::PrivateDesktop);
}
