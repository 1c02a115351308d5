// The test run: Start sends the request of Step 2 over the connection of Step 1, once or in a
// loop, until the stop flag is set by Stop, by an Abort answer to an error or by closing the
// window. Everything runs inside the Start handler; the Modbus master's waits process window
// events, so the window stays usable while a request is in progress.

#include "console/Serial.h"

#include "support/QmsUiHelper.h"
#include "support/VARDRIVE.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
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

} // namespace

void TSerialSetup::Start1Click(QObject* /*Sender*/)
{
    TotalReadExit(nullptr);
    TotalWriteExit(nullptr);
    TRunRequest run = ReadRunRequest();
    // Cleared before the event pass below: a Stop or a close waiting in it must end this run.
    boolAbortScan = false;
    EnableControls(false);
    ClosePort();
    // Stopped already, or the window closed (its close sets the flag): no request at all.
    if (!boolAbortScan) {
        QThread::msleep(ReopenPauseMs); // a real pause: no window event is handled meanwhile
        OpenPort();
    }
    ReadWriteValues(run);                 // whether the port opened or not
    if (Comm_Port_Open && !boolAbortScan) // Stop or a close during the connect: no request
        RunCycles(run);
    EnableControls(true);
    ClosePort();
}

TSerialSetup::TRunRequest TSerialSetup::ReadRunRequest() const
{
    TRunRequest run;
    run.DeviceAddress = static_cast<quint8>(GetEditValue(Address, sisADDRESS));
    run.FirstRegister = static_cast<quint16>(GetEditValue(MainReg, sisREGISTER1));
    run.ReadFunction = static_cast<quint8>(GetEditValue(ReadMultipleFunction, sisRECEIVE_CHAR));
    run.WriteMultipleFunction = static_cast<quint8>(GetEditValue(WriteMultipleFunction, sisSEND_CHAR2));
    run.WriteSingleFunction = static_cast<quint8>(GetEditValue(WriteSingleFunction, sisSEND_CHAR));
    return run;
}

void TSerialSetup::ReadWriteValues(TRunRequest& Run) const
{
    Run.WriteValues.resize(WriteRegisterCount);
    for (qint32 i = 0; i < WriteRegisterCount; ++i)
        Run.WriteValues[size_t(i)] =
            static_cast<quint16>(GetEditValue(ListWriteRegisters[size_t(i)], sisREGWRITE_DATA));
}

void TSerialSetup::RunCycles(TRunRequest& Run)
{
    QString runLine =
        GetCheckedText({Serial_Command_R1, Serial_Command_R2, Serial_Command_R3}, Serial_Command_R1->text());
    if (RepeatMessage->isChecked())
        runLine += QStringLiteral(", Repeat Loop");
    LogLine(runLine, CourierBlackStyle, true);

    Run.Settings.Clear();
    Run.Settings.Cancel = &boolAbortScan;
    Run.Settings.MaxAttempts = 1;
    Run.Settings.Options = {qmoAllowIgnoreError};
    if (Reverse_CRC->isChecked())
        Run.Settings.Options.Include(qmoInvertErrorCheck);
    PrepareCommand(Run);
    HoldDisplays(true);
    const auto showHeld = qScopeGuard([this] { HoldDisplays(false); });
    do {
        RunCycle(Run);
        QCoreApplication::processEvents();
    } while (!boolAbortScan && RepeatMessage->isChecked());
}

void TSerialSetup::PrepareCommand(TRunRequest& Run) const
{
    // The first checked command; with none checked, the first command, as the run line says.
    Run.Command = rcReadRegisters;
    if (!Serial_Command_R1->isChecked() && Serial_Command_R2->isChecked())
        Run.Command = rcWriteSingleRegister;
    else if (!Serial_Command_R1->isChecked() && Serial_Command_R3->isChecked())
        Run.Command = rcWriteRegisters;
    switch (Run.Command) {
    case rcReadRegisters:
        Run.Settings.FunctionCode = Run.ReadFunction;
        Run.Registers.resize(READ_TOTAL);
        break;
    case rcWriteSingleRegister:
        Run.Settings.FunctionCode = Run.WriteSingleFunction;
        break;
    case rcWriteRegisters:
        Run.Settings.FunctionCode = Run.WriteMultipleFunction;
        Run.Registers.assign(Run.WriteValues.begin(),
                             Run.WriteValues.begin() + std::min<qsizetype>(WRITE_TOTAL, WriteRegisterCount));
        break;
    }
}

void TSerialSetup::RunCycle(TRunRequest& Run)
{
    LogLine(CycleLine(Run), CourierBlackStyle, true);
    switch (Run.Command) {
    case rcReadRegisters:
        LogReadRequest(Run.FirstRegister, true);
        if (m_qbmModbus.ReadHoldingRegisters(Run.DeviceAddress, Run.FirstRegister, Run.Registers, &Run.Settings)) {
            IncCounter(CounterValid);
            ShowReadValues(Run.Registers, READ_TOTAL);
        } else
            ShowReadError(READ_TOTAL);
        break;
    case rcWriteSingleRegister:
        LogWriteSingleRequest(Run.FirstRegister, true);
        if (m_qbmModbus.WriteSingleRegister(Run.DeviceAddress, Run.FirstRegister, Run.WriteValues[0], &Run.Settings))
            IncCounter(CounterValid);
        break;
    case rcWriteRegisters:
        LogWriteMultipleRequest(Run.FirstRegister, true);
        if (m_qbmModbus.WriteMultipleRegisters(Run.DeviceAddress, Run.FirstRegister, Run.Registers, &Run.Settings))
            IncCounter(CounterValid);
        break;
    }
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

QString TSerialSetup::CycleLine(const TRunRequest& Run) const
{
    const bool hex = LogHexView->isChecked();
    QString line = QStringLiteral("Device Address: ") + ByteToHexDecStr(Run.DeviceAddress, hex) +
                   QStringLiteral(", Register: ") + WordToHexDecStr(Run.FirstRegister, hex);
    if (Run.Command == rcReadRegisters && READ_TOTAL > 1)
        line += QStringLiteral(", Number of Registers: ") + TotalRead->text();
    else if (Run.Command == rcWriteRegisters && WRITE_TOTAL > 1)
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
    // A connect handles window events while it waits; a user who pressed Stop or closed the
    // window meanwhile has already given up on the run, which sends nothing.
    if (boolAbortScan)
        return;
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
