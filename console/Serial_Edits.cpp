// The number edits of Steps 1 and 2 and the register cells: each is rewritten in its normal
// form, within its setting's range, when the user leaves it, a number pasted into it is taken
// whole in that form, and its key filter keeps out the characters that cannot belong to a number
// or an address.

#include "console/Serial.h"

#include "platform/forms/EditEvents.h"
#include "support/QmsUiHelper.h"

#include <QLineEdit>

namespace {

// Each character is cast to unsigned char before it is set, so a byte above 127 marks its own bit
// rather than a negative index; an empty string gives an empty set.
TQmsByteSet CharacterSet(const char* Characters)
{
    TQmsByteSet set;
    for (const char* c = Characters; *c != '\0'; ++c)
        set.set(static_cast<unsigned char>(*c));
    return set;
}

// Backspace is in every set so that deleting still works. The letters a-f already include "d", so
// a decimal entry with its trailing "d" passes as well as a hexadecimal one ending in "h".
const TQmsByteSet HexKeys = CharacterSet("\b0123456789ABCDEFabcdefHh");
const TQmsByteSet IpAddressKeys = CharacterSet("\b.0123456789");
const TQmsByteSet AddressKeys = CharacterSet("\b0123456789");

} // namespace

void TSerialSetup::BindEditEvents()
{
    // The member-function pointers are captured by value, so each edit's handlers call back into
    // this window after the binder has returned.
    const auto bind = [this](QLineEdit* Edit, void (TSerialSetup::*Exit)(QObject*),
                             void (TSerialSetup::*KeyPress)(QObject*, QChar&)) {
        SetOnExit(Edit, [this, Exit](QObject* Sender) { (this->*Exit)(Sender); });
        SetOnKeyPress(Edit, [this, KeyPress](QObject* Sender, QChar& Key) { (this->*KeyPress)(Sender, Key); });
    };
    // Every number edit shares the hexadecimal key filter; only the Exit handler and the setting
    // row that sets its range and its paste form differ.
    const auto bindNumber = [this, &bind](QLineEdit* Edit, TSerialIntSetting Row,
                                          void (TSerialSetup::*Exit)(QObject*)) {
        bind(Edit, Exit, &TSerialSetup::HexKeyPress);
        SetNumberPasteRule(Edit, Row);
    };
    bindNumber(Transmit_Delay, sisTRANSMISSION_DELAY, &TSerialSetup::Transmit_DelayExit);
    bindNumber(Response, sisRESPONSE_DELAY, &TSerialSetup::ResponseExit);
    // The host address takes digits and dots, and it gets no number paste rule because it is not a
    // single number.
    bind(IpAddr, &TSerialSetup::IpAddrExit, &TSerialSetup::IpAddrKeyPress);
    bindNumber(FixedPort502, sisModbusTcp_Port, &TSerialSetup::FixedPort502Exit);
    bindNumber(Transmit_Delay_Ip, sisTRANSMISSION_DELAY2, &TSerialSetup::Transmit_Delay_IpExit);
    bindNumber(Response_Delay_Ip, sisRESPONSE_DELAY2, &TSerialSetup::Response_Delay_IpExit);
    bindNumber(Address, sisADDRESS, &TSerialSetup::AddressExit);
    bindNumber(MainReg, sisREGISTER1, &TSerialSetup::MainRegExit);
    // The two totals use their own Exit handlers, which also store the count and recolour the
    // register cells.
    bindNumber(TotalRead, sisREAD_TOTAL, &TSerialSetup::TotalReadExit);
    bindNumber(TotalWrite, sisWRITE_TOTAL, &TSerialSetup::TotalWriteExit);
    bindNumber(ReadMultipleFunction, sisRECEIVE_CHAR, &TSerialSetup::ReadMultipleFunctionExit);
    bindNumber(WriteSingleFunction, sisSEND_CHAR, &TSerialSetup::WriteSingleFunctionExit);
    bindNumber(WriteMultipleFunction, sisSEND_CHAR2, &TSerialSetup::WriteMultipleFunctionExit);
}

// All register cells share one row, sisREGWRITE_DATA, and one set of handlers; the Sender tells
// DataValueExit which cell was left.
void TSerialSetup::BindCellEvents(QLineEdit* Cell)
{
    SetOnExit(Cell, [this](QObject* Sender) { DataValueExit(Sender); });
    SetOnKeyPress(Cell, [this](QObject* Sender, QChar& Key) { HexKeyPress(Sender, Key); });
    SetNumberPasteRule(Cell, sisREGWRITE_DATA);
}

void TSerialSetup::AddressExit(QObject* /*Sender*/)
{
    FormatEditSetting(Address, sisADDRESS);
}

void TSerialSetup::MainRegExit(QObject* /*Sender*/)
{
    FormatEditSetting(MainReg, sisREGISTER1);
}

void TSerialSetup::ReadMultipleFunctionExit(QObject* /*Sender*/)
{
    FormatEditSetting(ReadMultipleFunction, sisRECEIVE_CHAR);
}

void TSerialSetup::WriteSingleFunctionExit(QObject* /*Sender*/)
{
    FormatEditSetting(WriteSingleFunction, sisSEND_CHAR);
}

void TSerialSetup::WriteMultipleFunctionExit(QObject* /*Sender*/)
{
    FormatEditSetting(WriteMultipleFunction, sisSEND_CHAR2);
}

void TSerialSetup::Transmit_DelayExit(QObject* /*Sender*/)
{
    FormatEditSetting(Transmit_Delay, sisTRANSMISSION_DELAY);
}

void TSerialSetup::ResponseExit(QObject* /*Sender*/)
{
    FormatEditSetting(Response, sisRESPONSE_DELAY);
}

void TSerialSetup::FixedPort502Exit(QObject* /*Sender*/)
{
    FormatEditSetting(FixedPort502, sisModbusTcp_Port);
}

void TSerialSetup::Transmit_Delay_IpExit(QObject* /*Sender*/)
{
    FormatEditSetting(Transmit_Delay_Ip, sisTRANSMISSION_DELAY2);
}

void TSerialSetup::Response_Delay_IpExit(QObject* /*Sender*/)
{
    FormatEditSetting(Response_Delay_Ip, sisRESPONSE_DELAY2);
}

void TSerialSetup::DataValueExit(QObject* Sender)
{
    // A sender that is not a QLineEdit yields null from qobject_cast, so nothing is formatted.
    if (auto* cell = qobject_cast<QLineEdit*>(Sender))
        FormatEditSetting(cell, sisREGWRITE_DATA);
}

void TSerialSetup::IpAddrExit(QObject* /*Sender*/)
{
    // The host setting's default value is handed to the formatter along with the edit.
    FormatIpAddressEdit(IpAddr, SerialStrSettings[sssModbusTcp_Host].DefaultValue);
}

// Key is passed by reference, so the filter can change it in place before the edit sees it.
void TSerialSetup::HexKeyPress(QObject* /*Sender*/, QChar& Key)
{
    FilterKeyPress(Key, HexKeys);
}

void TSerialSetup::IpAddrKeyPress(QObject* /*Sender*/, QChar& Key)
{
    FilterKeyPress(Key, IpAddressKeys);
}

void TSerialSetup::AddressKeyPress(QObject* /*Sender*/, QChar& Key)
{
    FilterKeyPress(Key, AddressKeys);
}

// The error dialog option is enabled only while error reporting is on, matching ModbusError, which
// consults ErrorDialogCheckBox only after ErrorCheckBox is checked.
void TSerialSetup::ErrorCheckBoxClick(QObject* /*Sender*/)
{
    ErrorDialogCheckBox->setEnabled(ErrorCheckBox->isChecked());
}
