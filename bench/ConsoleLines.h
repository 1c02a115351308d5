#pragma once

// The log lines of a test run as the console writes them, for the benchmarks that fill a log.

#include "console/QmsRichViewLog.h"

#include <QString>

// A frame line, sent and received in turn, numbered so that no two are alike.
inline QString ConsoleLine(qint64 Number)
{
    static const QString sent = QStringLiteral("14:03:07.045: -> [01h] [03h] [00h] [00h] [00h] [0Ah] [C5h] [CDh] #");
    static const QString received = QStringLiteral("14:03:07.061: <- [01h] [03h] [14h] [00h] [2Ah] [00h] [00h] #");
    return (Number % 2 ? received : sent) + QString::number(Number);
}

// Its text style: black for the answers, blue for the requests.
inline qint32 ConsoleStyle(qint64 Number)
{
    return Number % 2 ? 10 : 11;
}

inline void AddConsoleLine(TQmsRichViewLog& Log, qint64 Number)
{
    Log.AddTextNL(ConsoleLine(Number), ConsoleStyle(Number), 0, 0);
}
