// The test run: Start sends the request of Step 2 over the connection of Step 1, once or in a
// loop, until the stop flag is set by Stop, by an Abort answer to an error or by closing the
// window. Everything runs inside the Start handler; the Modbus master's waits process window
// events, so the window stays usable while a request is in progress.

#include "console/Serial.h"

#include "support/QmsUiHelper.h"
#include "support/VARDRIVE.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QThread>

namespace {

// The pause between closing the connection and opening it anew: the device side of a serial
// adapter or a TCP gateway needs a moment before the next connection.
constexpr unsigned long ReopenPauseMs = 250;
// After a failed attempt on a TCP connection a gateway gets longer to recover than a serial line.
constexpr quint16 EthernetTransientErrorDelay = 500;
constexpr quint16 SerialTransientErrorDelay = 100;

// A Step 1 number edit read by the same number-text rules as the edits of Step 2, so that a
// hexadecimal entry such as "Ah" means 10 on the wire as it does in the set-up banner. A text
// that yields no number leaves the field as it was.
template <class TField>
void SetFromNumberEdit(TField& Field, const QLineEdit* Edit)
{
    Field = static_cast<TField>(StrToInt64Ex(Edit->text(), true, Field));
}

enum TRunCommand : quint8
{
    rcReadRegisters,
    rcWriteSingleRegister,
    rcWriteRegisters,
};

} // namespace

void TSerialSetup::Start1Click(QObject* /*Sender*/)
{
    TotalReadExit(nullptr);
    TotalWriteExit(nullptr);
    const auto deviceAddress = static_cast<quint8>(GetEditValue(Address, sisADDRESS));
    const auto firstRegister = static_cast<quint16>(GetEditValue(MainReg, sisREGISTER1));
    const auto readFunction = static_cast<quint8>(GetEditValue(ReadMultipleFunction, sisRECEIVE_CHAR));
    const auto writeMultipleFunction = static_cast<quint8>(GetEditValue(WriteMultipleFunction, sisSEND_CHAR2));
    const auto writeSingleFunction = static_cast<quint8>(GetEditValue(WriteSingleFunction, sisSEND_CHAR));

    EnableControls(false);
    boolAbortScan = false;
    ClosePort();
    QThread::msleep(ReopenPauseMs); // a real pause: no window event is handled meanwhile
    OpenPort();

    std::vector<quint16> writeValues(WriteRegisterCount);
    for (qint32 i = 0; i < WriteRegisterCount; ++i)
        writeValues[size_t(i)] = static_cast<quint16>(GetEditValue(ListWriteRegisters[size_t(i)], sisREGWRITE_DATA));

    if (Comm_Port_Open) {
        QString runLine =
            GetCheckedText({Serial_Command_R1, Serial_Command_R2, Serial_Command_R3}, Serial_Command_R1->text());
        if (RepeatMessage->isChecked())
            runLine += QStringLiteral(", Repeat Loop");
        LogLine(runLine, CourierBlackStyle, true);

        TQmsModbus_RequestSettings request;
        request.Clear();
        request.Cancel = &boolAbortScan;
        request.MaxAttempts = 1;
        request.Options = {qmoAllowIgnoreError};
        if (Reverse_CRC->isChecked())
            request.Options.Include(qmoInvertErrorCheck);

        // The first checked command; with none checked, the first command, as the run line says.
        TRunCommand command = rcReadRegisters;
        if (!Serial_Command_R1->isChecked() && Serial_Command_R2->isChecked())
            command = rcWriteSingleRegister;
        else if (!Serial_Command_R1->isChecked() && Serial_Command_R3->isChecked())
            command = rcWriteRegisters;
        std::vector<quint16> registers;
        switch (command) {
        case rcReadRegisters:
            request.FunctionCode = readFunction;
            registers.resize(READ_TOTAL);
            break;
        case rcWriteSingleRegister:
            request.FunctionCode = writeSingleFunction;
            break;
        case rcWriteRegisters:
            request.FunctionCode = writeMultipleFunction;
            registers.assign(writeValues.begin(),
                             writeValues.begin() + std::min<qsizetype>(WRITE_TOTAL, WriteRegisterCount));
            break;
        }

        do {
            LogLine(CycleLine(deviceAddress, firstRegister, command), CourierBlackStyle, true);
            switch (command) {
            case rcReadRegisters:
                LogReadRequest(firstRegister, true);
                if (m_qbmModbus.ReadHoldingRegisters(deviceAddress, firstRegister, registers, &request)) {
                    IncCounter(CounterValid);
                    ShowReadValues(registers, READ_TOTAL);
                } else
                    ShowReadError(READ_TOTAL);
                break;
            case rcWriteSingleRegister:
                LogWriteSingleRequest(firstRegister, true);
                if (m_qbmModbus.WriteSingleRegister(deviceAddress, firstRegister, writeValues[0], &request))
                    IncCounter(CounterValid);
                break;
            case rcWriteRegisters:
                LogWriteMultipleRequest(firstRegister, true);
                if (m_qbmModbus.WriteMultipleRegisters(deviceAddress, firstRegister, registers, &request))
                    IncCounter(CounterValid);
                break;
            }
            QCoreApplication::processEvents();
        } while (!boolAbortScan && RepeatMessage->isChecked());
    }

    EnableControls(true);
    ClosePort();
}

void TSerialSetup::Stop1Click(QObject* /*Sender*/)
{
    boolAbortScan = true;
}

void TSerialSetup::EnableControls(bool Enable)
{
    AutoUpdateSettings1->setEnabled(Enable);
    CheckforUpdate->setEnabled(Enable);
    CopyBtn->setEnabled(Enable);
    CopyToLog->setEnabled(Enable);
    SaveButton->setEnabled(Enable);
    SaveButton2->setEnabled(Enable);
    Start1->setEnabled(Enable);
    Stop1->setEnabled(!Enable);
    DisablePageControl(cpcStp1, !Enable, false);
    DisableControls(pnlStp2, !Enable, false);
    if (Enable)
        ErrorDialogCheckBox->setEnabled(ErrorCheckBox->isChecked());
    QCoreApplication::processEvents();
}

QString TSerialSetup::CycleLine(quint8 DeviceAddress, quint16 FirstRegister, quint8 Command) const
{
    const bool hex = LogHexView->isChecked();
    QString line = QStringLiteral("Device Address: ") + ByteToHexDecStr(DeviceAddress, hex) +
                   QStringLiteral(", Register: ") + WordToHexDecStr(FirstRegister, hex);
    if (Command == rcReadRegisters && READ_TOTAL > 1)
        line += QStringLiteral(", Number of Registers: ") + TotalRead->text();
    else if (Command == rcWriteRegisters && WRITE_TOTAL > 1)
        line += QStringLiteral(", Number of Registers: ") + TotalWrite->text();
    return line;
}

bool TSerialSetup::IsEthernetPageActive() const
{
    return cpcStp1->currentIndex() == cpcStp1->indexOf(ctsStp1_Ethr);
}

void TSerialSetup::OpenPort()
{
    Comm_Port_Open = false;
    TQmsModbus_Settings settings;
    settings.Clear();
    settings.Options = {};
    if (IsEthernetPageActive())
        FillEthernetSettings(settings);
    else
        FillSerialSettings(settings);

    Comm_Port_Open = m_qbmModbus.Open(settings);
    if (Comm_Port_Open) {
        LogPortSetup();
        return;
    }
    const QString message =
        IsEthernetPageActive()
            ? QStringLiteral("Unable to open communication with the select IP address on the selected port. Please "
                             "select a different IP address and/or port in Step 1.")
            : QStringLiteral(
                  "Unable to open the selected communication port. Please select a different port in Step 1.");
    QMessageBox::warning(this, QStringLiteral("Warning"), message, QMessageBox::Ok);
}

void TSerialSetup::FillEthernetSettings(TQmsModbus_Settings& Settings) const
{
    SetFromNumberEdit(Settings.Delay.BetweenCommands, Transmit_Delay_Ip);
    Settings.Delay.TransientError = EthernetTransientErrorDelay;
    Settings.TcpHost = IpAddr->text();
    SetFromNumberEdit(Settings.TcpPort, FixedPort502);
    SetFromNumberEdit(Settings.Timeout.Response, Response_Delay_Ip);
    Settings.Medium = cboModbTcp_Medm->currentIndex() == 0 ? qmmModbusTcp : qmmTcpIp;
}

void TSerialSetup::FillSerialSettings(TQmsModbus_Settings& Settings) const
{
    SetFromNumberEdit(Settings.Delay.BetweenCommands, Transmit_Delay);
    Settings.Delay.TransientError = SerialTransientErrorDelay;
    Settings.Medium = qmmModbusRtu;
    SetSerialBaudFromText(Settings, BaudR->currentText());
    Settings.SerialEcho = EchoB->isChecked();
    SetSerialParityFromText(Settings, Parity->currentText());
    Settings.SerialPort = static_cast<quint8>(ComPort->currentIndex() + 1);
    SetSerialStopBitsFromText(Settings, StopBits->currentText());
    SetFromNumberEdit(Settings.Timeout.Response, Response);
    Settings.SerialInterface = RTSControl->isChecked() ? msiRs485 : msiRs232;
}

bool TSerialSetup::ClosePort()
{
    const bool closed = m_qbmModbus.Close();
    Comm_Port_Open = false;
    return closed;
}
