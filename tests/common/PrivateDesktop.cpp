#include "tests/common/PrivateDesktop.h"

#include "tests/common/PeerProcesses.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>
#include <QtEndian>

namespace {

// A loaded machine may take its time to start an X server; a healthy one needs well under a second.
constexpr int StartTimeoutMs = 30000;
constexpr int InputTimeoutMs = 30000;
// How often a window manager that has not framed a new window yet is woken.
constexpr int WakeIntervalMs = 250;

QProcessEnvironment EnvironmentOnDisplay(const QByteArray& Display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(Display));
    return environment;
}

// Runs a short X client to its end on Display, without processing the program's events (the
// application may not exist yet); what it printed, nothing when it failed.
QByteArray QueryOnDisplay(const QByteArray& Display, const QString& Program, const QStringList& Arguments)
{
    QProcess query;
    query.setProcessEnvironment(EnvironmentOnDisplay(Display));
    query.start(Program, Arguments);
    if (!query.waitForFinished(StartTimeoutMs) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    return query.readAllStandardOutput();
}

// A window of an X client of its own on Display: xev, which prints what happens to the window
// ("ReparentNotify" once a window manager has put it into a frame). The window goes with it.
std::unique_ptr<QProcess> StartProbeWindow(const QByteArray& Display)
{
    std::unique_ptr<QProcess> probe = NewChildProcess();
    probe->setProcessChannelMode(QProcess::SeparateChannels);
    probe->setStandardErrorFile(QProcess::nullDevice());
    probe->setProcessEnvironment(EnvironmentOnDisplay(Display));
    probe->start(QStringLiteral("xev"), {QStringLiteral("-geometry"), QStringLiteral("1x1+0+0"),
                                         QStringLiteral("-event"), QStringLiteral("structure")});
    return probe;
}

// A change of a property of the root window: an event for the window manager, which watches it.
void WakeWindowManager(const QByteArray& Display)
{
    QueryOnDisplay(Display, QStringLiteral("xprop"),
                   {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_TEST_DESKTOP_WAKE"),
                    QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_TEST_DESKTOP_WAKE"),
                    QStringLiteral("1")});
}

// What a process wrote to the file at Path.
QString ReadLog(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
}

// Runs an input client to its end while the program goes on processing its events, so that
// the program answers the X server meanwhile as it would for a user.
bool RunInputClient(const QStringList& Arguments)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QStringLiteral("xdotool"), Arguments);
    if (!client.waitForStarted(InputTimeoutMs))
        return false;
    return QTest::qWaitFor([&client] { return client.state() == QProcess::NotRunning; }, InputTimeoutMs) &&
           client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
}

} // namespace

PrivateDesktop::PrivateDesktop()
{
    if (StartServer())
        StartWindowManager();
}

PrivateDesktop::~PrivateDesktop()
{
    if (m_windowManager)
        StopProcess(*m_windowManager);
    if (m_server)
        StopProcess(*m_server);
}

// The server picks a free display itself and writes its number once it accepts clients. It must
// not reset when its last client leaves: the short clients that look for the window manager come
// and go while the window manager connects, and a reset then drops the window manager's
// connection before it is made ("Failed to open the display").
bool PrivateDesktop::StartServer()
{
    const QString log = m_frameBufferFolder.filePath(QStringLiteral("Xvfb.log"));
    m_server = NewChildProcess();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(log);
    m_server->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                     QStringLiteral("-noreset"), QStringLiteral("-fbdir"), m_frameBufferFolder.path()});
    QElapsedTimer timer;
    timer.start();
    QByteArray number;
    while (!number.endsWith('\n') && timer.elapsed() < StartTimeoutMs && m_server->waitForReadyRead(StartTimeoutMs))
        number += m_server->readAllStandardOutput();
    if (!number.endsWith('\n')) {
        m_error = QStringLiteral("Xvfb did not start: %1; it said: %2").arg(m_server->errorString(), ReadLog(log));
        return false;
    }
    m_display = ':' + number.trimmed();
    return true;
}

void PrivateDesktop::StopWindowManager()
{
    if (m_windowManager)
        StopProcess(*m_windowManager);
    m_windowManager.reset();
}

QString PrivateDesktop::WindowManagerLog() const
{
    return m_windowManagerHome.filePath(QStringLiteral("openbox.log"));
}

bool PrivateDesktop::StartWindowManager()
{
    m_error.clear();
    m_windowManager = NewChildProcess();
    // What it says is kept for the error when it does not take over the screen.
    m_windowManager->setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager->setStandardOutputFile(WindowManagerLog());
    QProcessEnvironment environment = EnvironmentOnDisplay(m_display);
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(folder), m_windowManagerHome.path());
    m_windowManager->setProcessEnvironment(environment);
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("openbox did not start: ") + m_windowManager->errorString();
        return false;
    }
    return WaitForWindowManagerCheck() && WaitForFramedWindow();
}

// The window manager has taken over the screen once the root window names its check window and
// that window is alive: a window manager that ended leaves the name of its dead one behind.
bool PrivateDesktop::WaitForWindowManagerCheck()
{
    QElapsedTimer timer;
    timer.start();
    QByteArray announcement;
    while (timer.elapsed() < StartTimeoutMs && !m_windowManager->waitForFinished(50)) {
        announcement = QueryOnDisplay(
            m_display, QStringLiteral("xprop"),
            {QStringLiteral("-root"), QStringLiteral("-notype"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        const QString checkWindow = QString::fromLatin1(announcement).section(QLatin1Char('#'), 1).trimmed();
        if (checkWindow.startsWith(QStringLiteral("0x")) &&
            !QueryOnDisplay(
                 m_display, QStringLiteral("xprop"),
                 {QStringLiteral("-id"), checkWindow, QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")})
                 .isEmpty())
            return true;
    }
    const QString state = m_windowManager->state() == QProcess::Running
                              ? QString::fromLocal8Bit(announcement)
                              : QStringLiteral("it ended with exit code %1").arg(m_windowManager->exitCode());
    m_error = QStringLiteral("openbox did not take over the screen %1 within %2 ms: %3; it said: %4")
                  .arg(QString::fromLatin1(m_display))
                  .arg(timer.elapsed())
                  .arg(state, ReadLog(WindowManagerLog()));
    return false;
}

// Once it has taken over the screen, openbox often leaves the first window that is mapped after
// that unframed and unmapped until some other event reaches it: a program's main window would
// never show. Its own window, framed, shows that it has got past that; events that it watches
// wake it meanwhile.
bool PrivateDesktop::WaitForFramedWindow()
{
    const std::unique_ptr<QProcess> probe = StartProbeWindow(m_display);
    QElapsedTimer timer;
    timer.start();
    QByteArray events;
    while (!events.contains("ReparentNotify") && timer.elapsed() < StartTimeoutMs &&
           probe->state() != QProcess::NotRunning) {
        if (!probe->waitForReadyRead(WakeIntervalMs))
            WakeWindowManager(m_display);
        events += probe->readAllStandardOutput();
    }
    StopProcess(*probe);
    if (events.contains("ReparentNotify"))
        return true;
    m_error = QStringLiteral("openbox took over the screen %1 but framed no new window within %2 ms; it said: %3")
                  .arg(QString::fromLatin1(m_display))
                  .arg(timer.elapsed())
                  .arg(ReadLog(WindowManagerLog()));
    return false;
}

// The frame buffer file is an XWD image: a header of 32-bit big-endian words, the window name,
// a colour table of 12-byte entries, then the pixels in the server's byte order.
QImage PrivateDesktop::Screen() const
{
    enum : qint32
    {
        HeaderSize = 0,
        Width = 4,
        Height = 5,
        ByteOrder = 7,
        BitsPerPixel = 11,
        BytesPerLine = 12,
        Colours = 19,
        HeaderWords = 25,
    };
    constexpr quint32 LeastSignificantByteFirst = 0;
    constexpr qint64 ColourEntrySize = 12;
    QFile file(m_frameBufferFolder.filePath(QStringLiteral("Xvfb_screen0")));
    if (!file.open(QIODevice::ReadOnly) || file.size() < HeaderWords * 4)
        return {};
    const uchar* data = file.map(0, file.size());
    if (data == nullptr)
        return {};
    const auto word = [data](qint32 Index) { return qFromBigEndian<quint32>(data + 4 * Index); };
    const qint64 pixels = qint64(word(HeaderSize)) + ColourEntrySize * word(Colours);
    const quint32 width = word(Width);
    const quint32 height = word(Height);
    const quint32 bytesPerLine = word(BytesPerLine);
    // 32 bits a pixel, least significant byte first, is Qt's RGB32 on a little-endian machine.
    if (word(BitsPerPixel) != 32 || word(ByteOrder) != LeastSignificantByteFirst ||
        QSysInfo::ByteOrder != QSysInfo::LittleEndian || bytesPerLine < 4 * width ||
        pixels + qint64(bytesPerLine) * height > file.size())
        return {};
    return QImage(data + pixels, int(width), int(height), int(bytesPerLine), QImage::Format_RGB32).copy();
}

bool ClickOnDesktop(QPoint Global, qint32 Button)
{
    // No --sync: it waits for the pointer to move, forever when it is already there. The server
    // handles the move before the click all the same.
    return RunInputClient({QStringLiteral("mousemove"), QString::number(Global.x()), QString::number(Global.y()),
                           QStringLiteral("click"), QString::number(Button)});
}

bool PressKeysOnDesktop(const QStringList& Keys)
{
    return RunInputClient(QStringList{QStringLiteral("key")} + Keys);
}

bool DoubleClickOnDesktop(QPoint Global)
{
    // Well within the double-click time, however the machine is loaded.
    return RunInputClient({QStringLiteral("mousemove"), QString::number(Global.x()), QString::number(Global.y()),
                           QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                           QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("1")});
}

bool DragOnDesktop(QPoint Press, QPoint Release, qint32 Button)
{
    const QString button = QString::number(Button);
    return RunInputClient({QStringLiteral("mousemove"), QString::number(Press.x()), QString::number(Press.y()),
                           QStringLiteral("mousedown"), button, QStringLiteral("mousemove"),
                           QString::number(Release.x()), QString::number(Release.y()), QStringLiteral("mouseup"),
                           button});
}

double ShareOnScreen(QWidget* Widget)
{
    const QImage painted = Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage screen = TestDesktop()->Screen();
    const QPoint origin = Widget->mapToGlobal(QPoint(0, 0));
    qint64 same = 0;
    for (qint32 y = 0; y < painted.height(); ++y)
        for (qint32 x = 0; x < painted.width(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            same += screen.valid(at) && screen.pixel(at) == painted.pixel(x, y);
        }
    return double(same) / (qint64(painted.width()) * painted.height());
}

bool WindowManagerFramesNewWindows()
{
    constexpr qint32 Attempts = 3;
    for (qint32 attempt = 0; attempt < Attempts; ++attempt) {
        QWidget probe;
        probe.resize(64, 64);
        probe.show();
        if (QTest::qWaitFor([&probe] { return probe.frameGeometry() != probe.geometry(); }, DesktopWaitMs / Attempts))
            return true;
    }
    return false;
}
