/*
 * Splits the child's output into lines and waits on them by calling the supplied WaitForMore,
 * which feeds new bytes back through Take. A partial line stays in m_pending until its newline
 * arrives. WaitFor checks its condition before each wait, so a condition already met returns at
 * once. Once WaitForMore reports that nothing more can come, the condition gets one last check.
 */
#include "tests/console/ChildReport.h"

#include <QDeadlineTimer>

ChildReport::ChildReport(std::function<bool(int TimeoutMs)> WaitForMore) : m_waitForMore(std::move(WaitForMore))
{}

void ChildReport::Take(const QByteArray& Bytes)
{
    m_pending.append(Bytes);
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        // Strips every trailing carriage return, so "ok\r\r\n" gives "ok".
        while (line.endsWith('\r'))
            line.chop(1);
        // A carriage return inside the line goes back to its start, where the rest is written over.
        m_lines.append(QString::fromUtf8(line.mid(line.lastIndexOf('\r') + 1)));
    }
}

bool ChildReport::WaitFor(const std::function<bool()>& Found, int TimeoutMs)
{
    const QDeadlineTimer deadline(TimeoutMs);
    bool open = true;
    for (;;) {
        if (Found())
            return true;
        if (!open || deadline.hasExpired())
            return false;
        // At least 1 ms, so a deadline that is about to expire never passes 0 or a negative wait.
        open = m_waitForMore(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

QString ChildReport::WaitForLine(const QString& Prefix, int TimeoutMs)
{
    QString found;
    // Kept across the condition's calls, so each line is examined only once however many waits it
    // takes.
    qsizetype looked = 0;
    WaitFor(
        [&] {
            for (; looked < m_lines.size() && found.isEmpty(); ++looked)
                if (m_lines[looked].startsWith(Prefix))
                    found = m_lines[looked];
            return !found.isEmpty();
        },
        TimeoutMs);
    return found;
}

qint32 ChildReport::Answers() const
{
    // Searches from the end, so the newest count wins; "answers 42" gives 42 through mid(8).
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i)
        if (m_lines[i].startsWith(QLatin1String("answers ")))
            return m_lines[i].mid(8).toInt();
    return 0;
}

bool ChildReport::WaitForAnswers(qint32 Count, int TimeoutMs)
{
    return WaitFor([&] { return Answers() >= Count; }, TimeoutMs);
}
