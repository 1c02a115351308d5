// The yardstick of the start-up benchmark: a bare Qt program that shows one empty window and
// reports its first expose exactly as the console does. With --label the window shows one line
// of text, which adds the start of the font system that every window with text pays.

#include "platform/Application.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    if (QApplication::arguments().contains(QStringLiteral("--label")))
        new QLabel(QStringLiteral("Quellmark Tellvane Pro for Modbus Devices"), &window);
    ReportShownWhenAsked(&window);
    window.show();
    return application.exec();
}
