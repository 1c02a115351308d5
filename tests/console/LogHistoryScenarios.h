#pragma once

// Histories for the whole-history saves: each one runs a bound log with the smallest cap (100)
// through many overflows, so that most of its history lies in the cache when it is saved. The
// expected files in tests/console/data were written from these same scenarios by the program
// beside them (MakeLogHistoryFiles.cpp), built against the log as it was before the saves
// streamed; a save of the same history must give the same bytes.

#include "console/QmsRichViewLog.h"

#include <QFile>
#include <QString>

#include <vector>

namespace LogHistory {

constexpr quint16 Cap = 100;

// One console line of every kind that the writers treat differently: the four log styles and
// others, an out-of-range style, the centred paragraph style, text outside ASCII and outside
// the BMP, tabs, RTF's special characters, empty lines and a text of several lines.
inline void AddVariedLine(TQmsRichViewLog& Log, int Number)
{
    const QString n = QString::number(Number);
    switch (Number % 10) {
    case 0:
        Log.AddTextNL(QStringLiteral("14:03:07.045: -> [01h] [03h] [00h] [00h] [00h] [0Ah] [C5h] [CDh] #") + n, 11, 0,
                      0);
        break;
    case 1:
        Log.AddTextNL(QStringLiteral("14:03:07.061: <- [001d] [003d] [020d] #") + n, 10, 0, 0);
        break;
    case 2:
        Log.AddTextNL(QStringLiteral("14:03:07.250: Error > Timeout {no answer} \\ retry ") + n, 12, 0, 0);
        break;
    case 3:
        Log.AddTextNL(QStringLiteral("Start Program: 12.12.2026 14:03:07\t"), 9, 0, 0);
        break;
    case 4:
        Log.AddTextNL(QString(), 10, 0, 0);
        break;
    case 5:
        Log.AddTextNL(QString::fromUtf8("Zähler über Grenze: 5 € — Ошибка 応答 \xF0\x9F\x98\x80 ") + n, Number % 15, 0,
                      0);
        break;
    case 6:
        Log.AddTextNL(QStringLiteral("first of three\n\nthird, after an empty one ") + n, 10, 1, 0);
        break;
    case 7:
        Log.AddTextNL(QStringLiteral("centred ") + n, 99, 1, 1);
        break;
    case 8:
        Log.AddTextNL(QStringLiteral("\tstarts with a tab\tand has another ") + n, 13, 0, 0);
        break;
    default:
        Log.AddTextNL(QStringLiteral("|-> Read Register: 0001, Number of Registers : 10"), 10, 0, 0);
        break;
    }
}

// RTF from another program: paragraphs of several runs, empty paragraphs, fonts and colours
// that the sheet lacks, right-aligned and centred paragraphs.
inline QByteArray ForeignRtf(int Paragraphs)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}"
                     "{\\f2\\fmodern Courier New;}}{\\colortbl ;\\red0\\green128\\blue0;\\red0\\green0\\blue255;}\n";
    for (int i = 0; i < Paragraphs; ++i) {
        const QByteArray n = QByteArray::number(i);
        switch (i % 6) {
        case 0:
            rtf += "\\pard\\plain\\f0\\fs28\\b\\cf1 Caption " + n + "\\par\n";
            break;
        case 1:
            rtf += "\\pard\\plain\\f1\\fs20 plain {\\b bold " + n + "} and {\\i\\cf2 blue italic} end\\par\n";
            break;
        case 2:
            rtf += "\\pard\\plain\\par\n"; // an empty paragraph
            break;
        case 3:
            rtf += "\\pard\\qr\\plain\\f2\\fs18 right " + n + " \\u8364\\'80 euro\\par\n";
            break;
        case 4:
            rtf += "\\pard\\qc\\plain\\f1\\fs20 centred {\\ul under} " + n + "\\tab tabbed\\par\n";
            break;
        default:
            rtf += "\\pard\\plain\\f2\\fs18\\cf2 Caf\\'e9 " + n + "\\par\\pard\\plain\\par\n";
            break;
        }
    }
    return rtf + "}\n";
}

struct Scenario
{
    const char* Name;
    void (*Build)(TQmsRichViewLog& Log, const QString& Folder);
};

inline const std::vector<Scenario>& Scenarios()
{
    static const std::vector<Scenario> scenarios = {
        // About 40 overflows of lines of every kind.
        {"lines",
         [](TQmsRichViewLog& Log, const QString&) {
             for (int i = 0; i < 420; ++i)
                 AddVariedLine(Log, i);
         }},
        // A foreign file of several times the cap loaded, then enough lines to trim it.
        {"loaded",
         [](TQmsRichViewLog& Log, const QString& Folder) {
             const QString path = Folder + QStringLiteral("/foreign.rtf");
             QFile file(path);
             if (file.open(QIODevice::WriteOnly))
                 file.write(ForeignRtf(300));
             file.close();
             Log.LoadRTF(path);
             for (int i = 0; i < 250; ++i)
                 AddVariedLine(Log, i);
         }},
        // Nothing but empty lines: the save keeps the first of them.
        {"blank",
         [](TQmsRichViewLog& Log, const QString&) {
             for (int i = 0; i < 150; ++i)
                 Log.AddTextNL(QString(), 10, 0, 0);
         }},
    };
    return scenarios;
}

} // namespace LogHistory
