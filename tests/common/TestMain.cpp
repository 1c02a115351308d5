#include "platform/Application.h"

#include <gmock/gmock.h>

// Every test program gets the console's own application object, so that widgets can be created,
// event-loop code (waits that process messages, queued calls) behaves as it does in the console,
// and a test can run the program's whole start-up. An exception that escapes an event handler
// fails the running test instead of waiting for someone to answer a message box; a window the
// test creates may install a hook of its own, as in the program.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    application.OnException = [](QObject* /*Sender*/, const std::exception& E) {
        ADD_FAILURE() << "exception escaped an event handler: " << E.what();
    };
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
