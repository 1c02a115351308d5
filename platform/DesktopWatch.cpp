#include "platform/DesktopWatch.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct HeldMessage
{
    QtMsgType Type;
    QByteArray File;
    int Line;
    QByteArray Function;
    QByteArray Category;
    QString Text;
};

// Qt may report from other threads while the application object is made.
std::mutex WatchMutex;
bool Watching = false;
QtMessageHandler PreviousHandler = nullptr;
QList<HeldMessage> HeldMessages;

// Text as one word of a shell command line, quoted only where it has to be.
QString ShellWord(const QString& Text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:,@%=-]+$"));
    if (plain.match(Text).hasMatch())
        return Text;
    QString quoted = Text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

[[noreturn]] void EndForWantOfADesktop()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString line =
        QStringLiteral("%1 needs a desktop, and none can be reached through DISPLAY or WAYLAND_DISPLAY; "
                       "on a machine without one, run it as: xvfb-run -a %2\n")
            .arg(QFileInfo(program).fileName(), ShellWord(program));
    std::fflush(stdout);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Nothing has been opened that an exit would have to close: the update recovery before the
    // application object is complete, and Qt's half-made state must not be torn down.
    std::_Exit(1);
}

// The only fatal end that Qt has while the application object is made is the one for want of a
// platform it can start, and on this system that means a desktop.
void HoldOrEnd(QtMsgType Type, const QMessageLogContext& Context, const QString& Text)
{
    std::unique_lock lock(WatchMutex);
    if (!Watching) {
        lock.unlock();
        PreviousHandler(Type, Context, Text);
        return;
    }
    if (Type == QtFatalMsg)
        EndForWantOfADesktop();
    HeldMessages.append({Type, Context.file, Context.line, Context.function, Context.category, Text});
}

const char* NullWhenNull(const QByteArray& Text)
{
    return Text.isNull() ? nullptr : Text.constData();
}

} // namespace

void StartDesktopWatch()
{
    // A platform that the user chose (offscreen, vnc, linuxfb, ...) is not a desktop that we could
    // tell them how to do without: it fails as Qt lets it fail.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const std::lock_guard lock(WatchMutex);
    Watching = true;
    PreviousHandler = qInstallMessageHandler(HoldOrEnd);
}

void EndDesktopWatch()
{
    QList<HeldMessage> held;
    {
        const std::lock_guard lock(WatchMutex);
        if (!Watching)
            return;
        qInstallMessageHandler(PreviousHandler);
        Watching = false;
        held.swap(HeldMessages);
    }
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(NullWhenNull(message.File), message.Line, NullWhenNull(message.Function),
                                         NullWhenNull(message.Category));
        PreviousHandler(message.Type, context, message.Text);
    }
}
