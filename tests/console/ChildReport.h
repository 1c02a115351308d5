#pragma once

// What the console's test driver (tests/console/child) reports, line by line, as it arrives from
// wherever the driver's standard output leads: a pipe, or a terminal. A terminal ends its lines
// with a carriage return as well, which is not part of the line.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class ChildReport
{
public:
    // WaitForMore takes what has arrived into the report (Take), waiting up to the given
    // milliseconds for more when nothing has; false once nothing more can come.
    explicit ChildReport(std::function<bool(int TimeoutMs)> WaitForMore);

    void Take(const QByteArray& Bytes);

    // Waits for the first line of the report, from the start on, that begins with Prefix, and
    // returns it; an empty string when none came in TimeoutMs or the report ended first.
    QString WaitForLine(const QString& Prefix, int TimeoutMs = 20000);
    // Waits until the report counts at least Count valid answers in all; false when it does not.
    bool WaitForAnswers(qint32 Count, int TimeoutMs = 20000);
    // The newest count of valid answers reported.
    qint32 Answers() const;
    QStringList Lines() const { return m_lines; }

private:
    bool WaitFor(const std::function<bool()>& Found, int TimeoutMs);

    std::function<bool(int)> m_waitForMore;
    QStringList m_lines;
    QByteArray m_pending;
};
