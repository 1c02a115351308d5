#include "tests/common/TestProgram.h"

// Widget tests run on Qt's offscreen platform unless the caller names another.
int main(int argc, char** argv)
{
    return RunTestProgram(argc, argv, TestDisplay::Offscreen);
}
