// The communication log of the main window: the text of every line, the line counter, and the
// commands that clear, copy and save the log.

#include "console/Serial.h"

#include "console/ProgramInfo.h"
#include "platform/forms/SaveDialog.h"
#include "support/VARDRIVE.h"

#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>

#include <cstdio>
#include <limits>
#include <utility>

namespace {

constexpr qint32 SavedTextLineWidth = 128;
constexpr qint32 RtfFilterIndex = 1;
constexpr qint32 CellsPerDataLine = 16;

const QString EthernetBanner =
    QStringLiteral("==========================[Ethernet Port Setup]========================================");
const QString SerialBanner =
    QStringLiteral("===========================[Serial Port Setup]=========================================");
const QString BannerEnd = QString(87, QLatin1Char('='));

// The character between hours and minutes in the locale's time format, ":" when it has none.
QString LocaleTimeSeparator(const QLocale& Locale)
{
    // The pattern is compiled once.
    static const QRegularExpression hourField(QStringLiteral("[hH]"));
    const QString format = Locale.timeFormat(QLocale::ShortFormat);
    const qsizetype hours = format.indexOf(hourField);
    if (hours < 0)
        return QStringLiteral(":");
    qsizetype end = hours;
    while (end < format.size() && (format.at(end) == QLatin1Char('h') || format.at(end) == QLatin1Char('H')))
        ++end;
    if (end >= format.size() || format.at(end).isLetter() || format.at(end) == QLatin1Char('\''))
        return QStringLiteral(":");
    return QString(format.at(end));
}

// The separator of the default locale. Every timed log line asks for it, a loop several hundred
// times a second: it is looked up again only when the default locale has changed.
QString DefaultTimeSeparator()
{
    static QLocale cachedLocale;
    static QString separator = LocaleTimeSeparator(cachedLocale);
    const QLocale locale;
    if (locale != cachedLocale) {
        cachedLocale = locale;
        separator = LocaleTimeSeparator(locale);
    }
    return separator;
}

// The local time of day. Qt has the system read its time-zone file again for every local time
// it gives, which costs more than the rest of a log line; a loop stamps several lines a cycle.
// The offset from UTC is therefore taken once for each second of UTC: zones and summer time
// change only at whole seconds, so every stamp still has the offset of its own second.
QTime LocalTimeOfDay()
{
    constexpr qint64 MsPerDay = 86400000;
    static qint64 offsetSecond = std::numeric_limits<qint64>::min();
    static qint64 offsetMs = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = utcMs / 1000;
    if (second != offsetSecond) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
        offsetSecond = second;
    }
    return QTime::fromMSecsSinceStartOfDay(int(((utcMs + offsetMs) % MsPerDay + MsPerDay) % MsPerDay));
}

// Appends the time of day as hh:nn:ss.zzz with the locale's time separator, digit by digit
// into the line itself: a loop stamps several lines a cycle.
void AppendTimeStamp(QString& Line)
{
    const QTime now = LocalTimeOfDay();
    const QString separator = DefaultTimeSeparator();
    const auto appendDigits = [&Line](int Value, int Unit) {
        for (; Unit > 0; Unit /= 10)
            Line += QLatin1Char(char('0' + Value / Unit % 10));
    };
    appendDigits(now.hour(), 10);
    Line += separator;
    appendDigits(now.minute(), 10);
    Line += separator;
    appendDigits(now.second(), 10);
    Line += QLatin1Char('.');
    appendDigits(now.msec(), 100);
}

// The locale's long time format without its time-zone field.
QString LongTimeFormat(const QLocale& Locale)
{
    QString format = Locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return format.trimmed();
}

QString CountPart(quint8 Total, const QLineEdit* Edit)
{
    return Total > 1 ? QStringLiteral(", Number of Registers : ") + Edit->text() : QString();
}

} // namespace

QString DateTimeText()
{
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), LongTimeFormat(locale));
}

QString OnOffText(bool Flag)
{
    return Flag ? QStringLiteral("On") : QStringLiteral("Off");
}

void TSerialSetup::LogPlainLine(const QString& Text, qint32 StyleNo)
{
    m_rvlDataLog.AddTextNL(Text + QLatin1Char('\t'), StyleNo, 0, 0);
    LogLineAdded();
}

void TSerialSetup::LogLine(const QString& Text, qint32 StyleNo, bool WithTimeStamp)
{
    // The stamp is at most 12 characters with separators of one character each.
    constexpr qsizetype StampRoom = 16;
    QString line;
    line.reserve(StampRoom + Text.size());
    if (WithTimeStamp) {
        AppendTimeStamp(line);
        line += QLatin1String(": ");
    }
    line += Text;
    m_rvlDataLog.AddTextNL(line, StyleNo, 0, 0);
    LogLineAdded();
}

void TSerialSetup::LogLineAdded()
{
    UpdateLineCounter();
    UpdateDroppedLinesNotice();
    // Said once, when the first lines are dropped; a cleared log may drop lines and say so anew.
    const bool dropping = m_rvlDataLog.DroppedLines() > 0;
    if (dropping == m_blnDropsReported)
        return;
    m_blnDropsReported = dropping;
    if (dropping)
        LogTimedLine(QStringLiteral("Error > Older log lines are being dropped as they leave the window: they cannot "
                                    "be kept (%1)")
                         .arg(m_rvlDataLog.DropReason()),
                     CourierRedStyle);
}

void TSerialSetup::UpdateDroppedLinesNotice()
{
    // Lines kept again (or a log started afresh) end the spell of dropping that the user closed
    // the notice for.
    if (!m_rvlDataLog.LinesBeingDropped())
        m_blnDroppedNoticeClosed = false;
    if (DroppedLinesNoticeCount() == m_intDroppedNoticeCount)
        return;
    // The status bar is asked for the repaint: the notice may be hidden still.
    if (HoldsDisplay(Panel2, m_droppedNoticeHeld))
        m_droppedNoticeHeld = true;
    else
        ShowDroppedLinesNotice();
}

qint64 TSerialSetup::DroppedLinesNoticeCount() const
{
    return m_rvlDataLog.LinesBeingDropped() && !m_blnDroppedNoticeClosed ? m_rvlDataLog.DroppedLines() : 0;
}

void TSerialSetup::ShowDroppedLinesNotice()
{
    m_intDroppedNoticeCount = DroppedLinesNoticeCount();
    if (m_intDroppedNoticeCount > 0)
        DroppedLinesNotice->SetText(DroppedLinesNote());
    DroppedLinesNotice->setVisible(m_intDroppedNoticeCount > 0);
}

void TSerialSetup::HideDroppedLinesNoticeClick(QObject* /*Sender*/)
{
    m_blnDroppedNoticeClosed = true;
    ShowDroppedLinesNotice();
}

void TSerialSetup::LogTimedLine(const QString& Text, qint32 StyleNo)
{
    if (!Text.isEmpty())
        LogLine(Text, StyleNo, true);
}

void TSerialSetup::LogPortSetup()
{
    if (cpcStp1->currentWidget() == ctsStp1_Ethr) {
        LogTimedLine(EthernetBanner, CourierBlackStyle);
        LogTimedLine(QStringLiteral("IP: ") + IpAddr->text() + QStringLiteral(", Port Number: ") +
                         FixedPort502->text() + QStringLiteral(", Transmit Delay: ") + Transmit_Delay_Ip->text() +
                         QStringLiteral(" ms") + QStringLiteral(", Response Delay: ") + Response_Delay_Ip->text() +
                         QStringLiteral(" ms"),
                     CourierBlackStyle);
    } else {
        LogTimedLine(SerialBanner, CourierBlackStyle);
        LogTimedLine(ComPort->currentText() + QStringLiteral(", Baud Rate: ") + BaudR->currentText() +
                         QStringLiteral(", Data Bits: ") + DataFormat->currentText() + QStringLiteral(", Parity: ") +
                         Parity->currentText() + QStringLiteral(", Stop Bits: ") + StopBits->currentText(),
                     CourierBlackStyle);
        LogTimedLine(QStringLiteral("Echoback: ") + OnOffText(EchoB->isChecked()) + QStringLiteral(", RTS Control: ") +
                         OnOffText(RTSControl->isChecked()) + QStringLiteral(", Transmit Delay: ") +
                         Transmit_Delay->text() + QStringLiteral(" ms") + QStringLiteral(", Response Delay: ") +
                         Response->text() + QStringLiteral(" ms"),
                     CourierBlackStyle);
    }
    LogTimedLine(BannerEnd, CourierBlackStyle);
}

void TSerialSetup::LogReadRequest(quint16 Register, bool Log)
{
    if (Log)
        LogLine(QStringLiteral("|-> Read Register: ") + WordToHexDecStr(Register, LogHexView->isChecked()) +
                    CountPart(READ_TOTAL, TotalRead),
                CourierBlackStyle, true);
}

void TSerialSetup::LogWriteMultipleRequest(quint16 Register, bool Log)
{
    if (Log)
        LogLine(QStringLiteral("|-> Write Register: ") + WordToHexDecStr(Register, LogHexView->isChecked()) +
                    CountPart(WRITE_TOTAL, TotalWrite),
                CourierBlackStyle, true);
}

void TSerialSetup::LogWriteSingleRequest(quint16 Register, bool Log)
{
    if (Log)
        LogLine(QStringLiteral("|-> Write Register: ") + WordToHexDecStr(Register, LogHexView->isChecked()),
                CourierBlackStyle, true);
}

void TSerialSetup::UpdateLineCounter()
{
    if (HoldsDisplay(LineCounter, m_lineCountHeld))
        m_lineCountHeld = true;
    else
        ShowLineCount();
}

void TSerialSetup::ShowLineCount()
{
    LineCounter->setText(QStringLiteral("Lines: ") + QString::number(m_rvlDataLog.GetLineCount() - 1));
}

bool TSerialSetup::LoadLogRtf(const QString& FileName)
{
    return m_rvlDataLog.LoadRTF(FileName);
}

bool TSerialSetup::SaveLogRtf(const QString& FileName)
{
    return m_rvlDataLog.SaveRTF(FileName, false);
}

bool TSerialSetup::SaveLogText(const QString& FileName)
{
    return m_rvlDataLog.SaveTextW(FileName, SavedTextLineWidth);
}

void TSerialSetup::ClearLogClick(QObject* /*Sender*/)
{
    m_rvlDataLog.Clear();
    LogLine(ProgramTitle + QStringLiteral(", Version: ") + ProgramVersion, CourierBlueStyle, false);
    LogPlainLine(QStringLiteral("Clear Log : Start > ") + DateTimeText(), GrayNormalStyle);
}

void TSerialSetup::CopyToLogClick(QObject* /*Sender*/)
{
    LogLine(QStringLiteral("-> Start Data Block Read Registers"), CourierBlackStyle, true);
    for (qint32 first = 0; first < ReadRegisterCount; first += CellsPerDataLine) {
        QString line;
        for (qint32 i = first; i < std::min(first + CellsPerDataLine, ReadRegisterCount); ++i)
            line +=
                QStringLiteral("[%1:%2]").arg(i + 1, 3, 10, QLatin1Char('0')).arg(ListReadRegisters[size_t(i)]->text());
        LogLine(line, CourierBlueStyle, false);
    }
    LogLine(QStringLiteral("-> End Data Block Read Registers"), CourierBlackStyle, true);
}

void TSerialSetup::N1Click(QObject* /*Sender*/)
{
    m_rvlDataLog.Copy();
}

void TSerialSetup::SaveButtonClick(QObject* /*Sender*/)
{
    if (!SaveLogFile->Execute(this))
        return;
    const QString fileName = SaveLogFile->FileName;
    const bool saved = SaveLogFile->FilterIndex == RtfFilterIndex ? SaveLogRtf(fileName) : SaveLogText(fileName);
    // A save the user asked for must not fail unnoticed.
    if (!saved)
        WarnLogNotSaved(fileName);
}

void TSerialSetup::WarnLogNotSaved(const QString& FileName)
{
    QString reason = m_rvlDataLog.SaveErrorString();
    if (reason.isEmpty())
        reason = QStringLiteral("Unknown error");
    QString text = QStringLiteral("The log could not be saved to %1:\n%2.").arg(FileName, reason);
    if (const QString dropped = DroppedLinesNote(); !dropped.isEmpty())
        text += QStringLiteral("\n\n") + dropped + QLatin1Char('.');
    Warn(text);
}

void TSerialSetup::WarnLogSavedWithGaps(const QString& FileName)
{
    Warn(QStringLiteral("The log was saved to %1, but not whole: %2. A line in the saved log marks where they are "
                        "missing.")
             .arg(FileName, DroppedLinesNote()));
}

void TSerialSetup::Warn(const QString& Text)
{
    if (!Unwatched()) {
        QMessageBox::warning(this, ProgramTitle, Text);
        return;
    }
    // One line each, for a session's journal.
    QString line = Text;
    line.replace(QRegularExpression(QStringLiteral("\\n+")), QStringLiteral(" "));
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

QString TSerialSetup::DroppedLinesNote() const
{
    const qint64 dropped = m_rvlDataLog.DroppedLines();
    if (dropped == 0)
        return QString();
    return QStringLiteral("%1 older lines of the log could not be kept (%2)")
        .arg(dropped)
        .arg(m_rvlDataLog.DropReason());
}
