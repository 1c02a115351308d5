#include "tests/common/TestProgram.h"

#include "platform/Application.h"
#include "tests/common/PrivateDesktop.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>

// The sanitizers' settings for every test program, read before the program starts; settings
// in the environment still take precedence.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1";
}
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QMS_SOURCE_DIR "/tests/lsan.supp";
}
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}

namespace {

PrivateDesktop* TheDesktop = nullptr;

bool ListsTests(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

} // namespace

PrivateDesktop* TestDesktop()
{
    return TheDesktop;
}

// Every test program gets the console's own application object, so that widgets can be created,
// event-loop code (waits that process messages, queued calls) behaves as it does in the console,
// and a test can run the program's whole start-up. An exception that escapes an event handler
// fails the running test instead of waiting for someone to answer a message box; a window the
// test creates may install a hook of its own, as in the program.
int RunTestProgram(int argc, char** argv, TestDisplay Display)
{
    std::unique_ptr<PrivateDesktop> desktop;
    if (Display == TestDisplay::PrivateDesktop && !ListsTests(argc, argv)) {
        desktop = std::make_unique<PrivateDesktop>();
        if (!desktop->Ok()) {
            fprintf(stderr, "no private desktop: %s\n", qPrintable(desktop->Error()));
            return 1;
        }
        TheDesktop = desktop.get();
        qputenv("DISPLAY", desktop->Display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else if (Display == TestDisplay::PrivateDesktop || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result = 0;
    {
        TApplication application(argc, argv);
        application.OnException = [](QObject* /*Sender*/, const std::exception& E) {
            ADD_FAILURE() << "exception escaped an event handler: " << E.what();
        };
        ::testing::InitGoogleMock(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    TheDesktop = nullptr;
    return result;
}
