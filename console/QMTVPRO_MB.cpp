#include <QApplication>
#include <QMainWindow>

// Program entry. The main window and the other forms join here as they are built.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellmark Tellvane Pro for Modbus Devices"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.6.2"));

    QMainWindow window;
    window.setWindowTitle(QApplication::applicationName());
    window.resize(800, 600);
    window.show();
    return app.exec();
}
