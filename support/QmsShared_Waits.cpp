// Waits that keep the window alive, string splitting and debug output.

#include "support/QmsShared.h"

#include "platform/PreciseSleep.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDebugOutput, "quellmark.debug")

namespace {

bool IsControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}

void TrimStart(QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && IsControlOrBlank(text.at(n)))
        ++n;
    text.remove(0, n);
}

void TrimEnd(QString& text)
{
    qsizetype n = text.size();
    while (n > 0 && IsControlOrBlank(text.at(n - 1)))
        --n;
    text.truncate(n);
}

// Trims the ends of the text, except an end that is itself the delimiter (a blank delimiter
// must survive the trim).
void TrimUnlessDelimiter(QString& text, const QString& delimiter)
{
    if (delimiter.isEmpty() || !text.startsWith(delimiter))
        TrimStart(text);
    if (delimiter.isEmpty() || !text.endsWith(delimiter))
        TrimEnd(text);
}

void AddItem(TQmsStringArray& items, const QString& item, quint8 options)
{
    if ((options & SplitSkipEmpty) && item.isEmpty())
        return;
    items.append(item);
}

} // namespace

void WaitSliced(quint32 Duration, const std::function<bool()>& Done)
{
    // Measured on the monotonic clock: setting the wall clock cannot stretch or cut a wait.
    // A slice that would pass the deadline sleeps to the deadline itself: whole slices would end
    // a wait of 5 ms up to a slice late, which a test run in a loop pays on every request; and
    // it ends at the deadline, not when the system gets round to waking the thread.
    constexpr qint64 SliceNs = 1000000;
    const qint64 deadline = MonotonicNs() + qint64(Duration) * SliceNs;
    int slices = 0;
    for (;;) {
        const qint64 now = MonotonicNs();
        if (now < deadline && now + SliceNs >= deadline)
            SleepToDeadline(deadline);
        else // a whole slice; a wait of 0 too sleeps one
            SleepUntil(now + SliceNs);
        if (++slices == 50) {
            slices = 0;
            QCoreApplication::processEvents();
        }
        if (MonotonicNs() >= deadline)
            break;
        if (Done())
            break;
    }
    QCoreApplication::processEvents();
}

void WaitMs(quint16 Duration, bool* CancelFlag)
{
    WaitSliced(Duration, [CancelFlag] { return CancelFlag && *CancelFlag; });
}

TDateTime MsToTime(quint32 Milliseconds)
{
    quint32 milliseconds = Milliseconds;
    qint32 seconds = 0;
    TakeUnits(milliseconds, seconds, 1000, true);
    quint32 secondsLeft = static_cast<quint32>(seconds);
    qint32 minutes = 0;
    TakeUnits(secondsLeft, minutes, 60, true);
    quint32 minutesLeft = static_cast<quint32>(minutes);
    qint32 hours = 0;
    TakeUnits(minutesLeft, hours, 60, true);
    if (hours >= 24)
        return 0;
    const double total = hours * 3600000.0 + minutesLeft * 60000.0 + secondsLeft * 1000.0 + milliseconds;
    return total / 86400000.0;
}

bool SplitFirst(const QString& Delimiter, QString& Text, QString& Item, bool Trim)
{
    Item.clear();
    if (Trim)
        TrimUnlessDelimiter(Text, Delimiter);
    const qsizetype at = Delimiter.isEmpty() ? -1 : Text.indexOf(Delimiter);
    if (at < 0)
        return false;
    QString head;
    CutLeft(Text, static_cast<qint32>(at), head);
    if (Trim) {
        TrimStart(head);
        TrimEnd(head);
    }
    Text.remove(0, Delimiter.size());
    if (Trim)
        TrimUnlessDelimiter(Text, Delimiter);
    Item = head;
    return true;
}

bool SplitString(const QString& Delimiter, QString& Text, TQmsStringArray& Items, quint8 Options)
{
    TQmsStringArray items;
    while (!Text.isEmpty()) {
        QString item;
        if (!SplitFirst(Delimiter, Text, item, Options & SplitTrim))
            break;
        AddItem(items, item, Options);
    }
    if (Options & SplitAddRest)
        AddItem(items, Text, Options);
    Items = items;
    return !Items.isEmpty();
}

void DebugOutput(const QString& Line)
{
    if (!Line.isEmpty())
        qCDebug(lcDebugOutput).noquote() << Line;
}

void DebugOutputFmt(const QString& Format, const QVariantList& Arguments)
{
    QString line;
    if (FormatText(Format, Arguments, line))
        DebugOutput(line);
}
