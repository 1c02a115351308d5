#include <QApplication>
#include <gmock/gmock.h>

// Every test program gets a QApplication, so that widgets can be created and event-loop
// code (waits that process messages, queued calls) behaves as it does in the console.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
