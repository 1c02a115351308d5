// The Modbus master's three events and the displays of Step 3 they feed: the counters of valid
// answers, errors and time-outs, the read cells, the raw frames of the last request and the
// error dialog. The events arrive while a request of the test run is in progress.

#include "console/Commerr.h"
#include "console/Serial.h"

#include "platform/forms/Colors.h"
#include "support/VARDRIVE.h"

#include <QLCDNumber>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextCursor>

#include <utility>

namespace {

// A read cell is disabled, so the colour it shows is its disabled background. A loop shows
// its cells many times a second, mostly unchanged: only a change reaches the widget.
void ShowReadCell(QLineEdit* Cell, const QColor& Color, const QString& Text)
{
    if (Cell->palette().color(QPalette::Disabled, QPalette::Base) != Color) {
        QPalette colours = Cell->palette();
        colours.setColor(QPalette::Disabled, QPalette::Base, Color);
        Cell->setPalette(colours);
    }
    if (Cell->text() != Text)
        Cell->setText(Text);
}

QColor DisabledBackground(const QLineEdit* Template)
{
    return Template->palette().color(QPalette::Disabled, QPalette::Base);
}

// The user reads a few errors in plainer words than the master's texts.
QString DialogText(TQmsModbus_CheckResponseError Error, const QString& Description)
{
    switch (Error) {
    case qmeRtu_SlaveAddress_Fatal:
        return QStringLiteral("Incorrect Device address in response.");
    case qmeSlaveDeviceFailure_Fatal:
        return QStringLiteral("Device failure.");
    case qmeGatewayTargetDeviceFailedToRespond_Transient:
        return QStringLiteral("Device failed to respond.");
    case qmeSlaveDeviceBusy_Transient:
        return QStringLiteral("Device busy.");
    default:
        return Description;
    }
}

// A frame memo shows one line, the last frame. Replacing its text through a cursor costs a
// fraction of setPlainText, which a loop would pay twice a request; no undo history is kept.
// Selecting the whole document lays the old line out first; a memo on a hidden sheet is laid
// out when it is shown, so there the old line is selected by position inside an edit block,
// which lays nothing out.
void ShowMemoLine(QPlainTextEdit* Memo, const QString& Line)
{
    Memo->setUndoRedoEnabled(false);
    QTextCursor cursor(Memo->document());
    if (Memo->isVisible()) {
        cursor.select(QTextCursor::Document);
        cursor.insertText(Line);
        return;
    }
    cursor.beginEditBlock();
    cursor.setPosition(Memo->document()->characterCount() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(Line);
    cursor.endEditBlock();
}

// The bytes of a frame, each as "[1Ah] " or "[026d] ". Written digit by digit: a loop shows
// every frame twice, in the memo and in the log.
QString FrameItems(const TQmsBuffer& Frame, bool Hex)
{
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    QString items;
    items.reserve(Frame.size() * 7);
    for (const char byte : Frame) {
        const auto value = static_cast<quint8>(byte);
        items += QLatin1Char('[');
        if (Hex) {
            items += QLatin1Char(HexDigits[value >> 4]);
            items += QLatin1Char(HexDigits[value & 0x0F]);
            items += QLatin1Char('h');
        } else {
            items += QLatin1Char(char('0' + value / 100));
            items += QLatin1Char(char('0' + value / 10 % 10));
            items += QLatin1Char(char('0' + value % 10));
            items += QLatin1Char('d');
        }
        items += QLatin1String("] ");
    }
    return items;
}

// A read cell's text as a write cell must hold it to be read back as the same number: the
// write cells read four decimal digits as a decimal number and a trailing "d" as a hexadecimal
// digit, so the hexadecimal display gets its "h" and the decimal display loses its "d". A cell
// without a value ("-", or "Error" after a failed read) copies as 0: read as a number, "Error"
// would be the hexadecimal E and a write would send 14.
QString WriteCellText(const QString& ReadCellText)
{
    static const QRegularExpression hexDisplay(QStringLiteral("^[0-9A-F]{4}$"));
    static const QRegularExpression decimalDisplay(QStringLiteral("^[0-9]+d$"));
    if (ReadCellText == QLatin1String("-") || ReadCellText == QLatin1String("Error"))
        return QStringLiteral("0");
    if (hexDisplay.match(ReadCellText).hasMatch())
        return ReadCellText + QLatin1Char('h');
    if (decimalDisplay.match(ReadCellText).hasMatch())
        return ReadCellText.chopped(1);
    return ReadCellText;
}

} // namespace

void TSerialSetup::BindModbusEvents()
{
    m_qbmModbus.m_evtError = [this](TQmsModbus_CheckResponseError Error, const QString& Description, bool AllowIgnore,
                                    TQmsModbus_ErrorEventAction& Action) {
        ModbusError(Error, Description, AllowIgnore, Action);
    };
    m_qbmModbus.m_evtReceive = [this](const TQmsBuffer& Response) { ModbusReceive(Response); };
    m_qbmModbus.m_evtSend = [this](const TQmsBuffer& Request) { ModbusSend(Request); };
}

void TSerialSetup::ModbusError(TQmsModbus_CheckResponseError Error, const QString& Description, bool AllowIgnore,
                               TQmsModbus_ErrorEventAction& Action)
{
    // Address 0 is the broadcast: no device answers it, so a missing answer is no error.
    // Any text whose number is 0 ("0", "00", "0h") is that address.
    if (StrToInt64Ex(Address->text(), true, -1) == 0)
        return;
    IncCounter(Error == qmeReceiveResponse_Transient ? CounterTimeOut : CounterErr);
    if (!ErrorCheckBox->isChecked()) {
        Action = meaIgnore;
        return;
    }
    LogTimedLine(QStringLiteral("Error > ") + Description, CourierRedStyle);

    ErrIgnore = false;
    ErrRetry = false;
    if (!ErrorDialogCheckBox->isChecked())
        ErrIgnore = true;
    else if (ERRFORM != nullptr) {
        ShowHeldDisplays(); // the frames of the failed request stand beside the dialog
        ERRFORM->ErrMes2->setText(DialogText(Error, Description));
        ERRFORM->Ignore->setEnabled(AllowIgnore);
        ERRFORM->exec();
    }

    if (ErrIgnore)
        Action = meaIgnore;
    else if (ErrRetry)
        Action = meaRetry;
    else {
        Action = meaAbort;
        boolAbortScan = true;
    }
}

void TSerialSetup::ModbusSend(const TQmsBuffer& Request)
{
    ShowRawData(Request, true);
}

void TSerialSetup::ModbusReceive(const TQmsBuffer& Response)
{
    ShowRawData(Response, false);
}

void TSerialSetup::ShowFrameLine(bool Sent, const QString& Line)
{
    QPlainTextEdit* memo = Sent ? DataInMemo : DataOutMemo;
    std::optional<QString>& held = Sent ? m_heldSentFrame : m_heldReceivedFrame;
    if (HoldsDisplay(memo->viewport(), held.has_value()))
        held = Line;
    else
        ShowMemoLine(memo, Line);
}

bool TSerialSetup::HoldsDisplay(QWidget* Display, bool AlreadyWaiting)
{
    if (!m_displaysHeld)
        return false;
    if (!AlreadyWaiting)
        Display->update(); // so that a repaint comes to show it
    return true;
}

void TSerialSetup::HoldDisplays(bool Hold)
{
    m_displaysHeld = Hold;
    if (!Hold)
        ShowHeldDisplays();
}

void TSerialSetup::ShowHeldDisplays()
{
    if (m_heldSentFrame)
        ShowMemoLine(DataInMemo, *std::exchange(m_heldSentFrame, std::nullopt));
    if (m_heldReceivedFrame)
        ShowMemoLine(DataOutMemo, *std::exchange(m_heldReceivedFrame, std::nullopt));
    if (std::exchange(m_lineCountHeld, false))
        ShowLineCount();
    if (std::exchange(m_droppedNoticeHeld, false))
        ShowDroppedLinesNotice();
    for (QLCDNumber* counter : {CounterValid, CounterErr, CounterTimeOut}) {
        if (m_heldCounts.contains(counter))
            counter->display(m_heldCounts.take(counter));
    }
}

bool TSerialSetup::event(QEvent* Event)
{
    // The repaints that reach the window (the paint throttle holds back the rest) show the
    // held displays as well.
    if (Event->type() == QEvent::UpdateRequest)
        ShowHeldDisplays();
    return QMainWindow::event(Event);
}

void TSerialSetup::ShowRawData(const TQmsBuffer& Frame, bool Sent)
{
    if (Frame.isEmpty())
        return;
    const bool memoHex = ReadHexView->isChecked();
    const bool logHex = LogHexView->isChecked();
    const QString memoItems = FrameItems(Frame, memoHex);
    ShowFrameLine(Sent, memoItems);
    const QString items = logHex == memoHex ? memoItems : FrameItems(Frame, logHex);
    if (Sent)
        LogLine(QStringLiteral("-> ") + items, CourierBlueStyle, true);
    else
        LogLine(QStringLiteral("<- ") + items, CourierBlackStyle, true);
}

void TSerialSetup::ShowReadValues(const std::vector<quint16>& Values, quint8 Count)
{
    const bool hex = ReadHexView->isChecked();
    const qint32 shown = std::min<qint32>({Count, qint32(Values.size()), ReadRegisterCount});
    const QColor active = DisabledBackground(CopyRegisterActive1);
    const QColor inactive = DisabledBackground(CopyRegister1);
    TShownReadValues now{std::vector<quint16>(Values.begin(), Values.begin() + shown), shown, hex, active.rgba(),
                         inactive.rgba()};
    if (m_shownReadValues == now)
        return;
    m_shownReadValues = std::move(now);
    for (qint32 i = 0; i < ReadRegisterCount; ++i) {
        if (i < shown)
            ShowReadCell(ListReadRegisters[size_t(i)], active, WordToHexDecStr(Values[size_t(i)], hex));
        else
            ShowReadCell(ListReadRegisters[size_t(i)], inactive, QStringLiteral("-"));
    }
}

void TSerialSetup::ShowReadError(quint8 Count)
{
    const QColor error = TColorToQColor(clRed);
    m_shownReadValues.reset();
    for (qint32 i = 0; i < ReadRegisterCount; ++i) {
        QLineEdit* cell = ListReadRegisters[size_t(i)];
        // Cells beyond the count keep their colour.
        ShowReadCell(cell, i < Count ? error : cell->palette().color(QPalette::Disabled, QPalette::Base),
                     i < Count ? QStringLiteral("Error") : QStringLiteral("-"));
    }
}

void TSerialSetup::IncCounter(QLCDNumber* Counter)
{
    if (Counter == nullptr)
        return;
    const qint32 count = CounterValue(Counter) + 1;
    if (HoldsDisplay(Counter, m_heldCounts.contains(Counter)))
        m_heldCounts.insert(Counter, count);
    else
        Counter->display(count);
}

qint32 TSerialSetup::CounterValue(const QLCDNumber* Counter) const
{
    return m_heldCounts.value(Counter, Counter->intValue());
}

void TSerialSetup::ResetCounter(QLCDNumber* Counter)
{
    m_heldCounts.remove(Counter);
    Counter->display(0);
}

void TSerialSetup::btrReset1Click(QObject* /*Sender*/)
{
    ResetCounter(CounterValid);
}

void TSerialSetup::btrReset2Click(QObject* /*Sender*/)
{
    ResetCounter(CounterErr);
}

void TSerialSetup::btrReset3Click(QObject* /*Sender*/)
{
    ResetCounter(CounterTimeOut);
}

void TSerialSetup::CopyBtnClick(QObject* /*Sender*/)
{
    for (qint32 i = 0; i < WriteRegisterCount; ++i)
        ListWriteRegisters[size_t(i)]->setText(WriteCellText(ListReadRegisters[size_t(i)]->text()));
}
