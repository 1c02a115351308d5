// The number edits of Steps 1 and 2 and the register cells: each is rewritten in its normal
// form, within its setting's range, when the user leaves it, and its key filter keeps out the
// characters that cannot belong to a number or an address.

#include "console/Serial.h"

#include "platform/forms/EditEvents.h"
#include "support/QmsUiHelper.h"

#include <QLineEdit>

namespace {

TQmsByteSet CharacterSet(const char* Characters)
{
    TQmsByteSet set;
    for (const char* c = Characters; *c != '\0'; ++c)
        set.set(static_cast<unsigned char>(*c));
    return set;
}

const TQmsByteSet HexKeys = CharacterSet("\b0123456789ABCDEFabcdefHh");
const TQmsByteSet IpAddressKeys = CharacterSet("\b.0123456789");
const TQmsByteSet AddressKeys = CharacterSet("\b0123456789");

} // namespace

void TSerialSetup::BindEditEvents()
{
    const auto bind = [this](QLineEdit* Edit, void (TSerialSetup::*Exit)(QObject*),
                             void (TSerialSetup::*KeyPress)(QObject*, QChar&)) {
        SetOnExit(Edit, [this, Exit](QObject* Sender) { (this->*Exit)(Sender); });
        SetOnKeyPress(Edit, [this, KeyPress](QObject* Sender, QChar& Key) { (this->*KeyPress)(Sender, Key); });
    };
    bind(Transmit_Delay, &TSerialSetup::Transmit_DelayExit, &TSerialSetup::HexKeyPress);
    bind(Response, &TSerialSetup::ResponseExit, &TSerialSetup::HexKeyPress);
    bind(IpAddr, &TSerialSetup::IpAddrExit, &TSerialSetup::IpAddrKeyPress);
    bind(FixedPort502, &TSerialSetup::FixedPort502Exit, &TSerialSetup::HexKeyPress);
    bind(Transmit_Delay_Ip, &TSerialSetup::Transmit_Delay_IpExit, &TSerialSetup::HexKeyPress);
    bind(Response_Delay_Ip, &TSerialSetup::Response_Delay_IpExit, &TSerialSetup::HexKeyPress);
    bind(Address, &TSerialSetup::AddressExit, &TSerialSetup::HexKeyPress);
    bind(MainReg, &TSerialSetup::MainRegExit, &TSerialSetup::HexKeyPress);
    bind(TotalRead, &TSerialSetup::TotalReadExit, &TSerialSetup::HexKeyPress);
    bind(TotalWrite, &TSerialSetup::TotalWriteExit, &TSerialSetup::HexKeyPress);
    bind(ReadMultipleFunction, &TSerialSetup::ReadMultipleFunctionExit, &TSerialSetup::HexKeyPress);
    bind(WriteSingleFunction, &TSerialSetup::WriteSingleFunctionExit, &TSerialSetup::HexKeyPress);
    bind(WriteMultipleFunction, &TSerialSetup::WriteMultipleFunctionExit, &TSerialSetup::HexKeyPress);
}

void TSerialSetup::BindCellEvents(QLineEdit* Cell)
{
    SetOnExit(Cell, [this](QObject* Sender) { DataValueExit(Sender); });
    SetOnKeyPress(Cell, [this](QObject* Sender, QChar& Key) { HexKeyPress(Sender, Key); });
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
    if (auto* cell = qobject_cast<QLineEdit*>(Sender))
        FormatEditSetting(cell, sisREGWRITE_DATA);
}

void TSerialSetup::IpAddrExit(QObject* /*Sender*/)
{
    FormatIpAddressEdit(IpAddr, SerialStrSettings[sssModbusTcp_Host].DefaultValue);
}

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

void TSerialSetup::ErrorCheckBoxClick(QObject* /*Sender*/)
{
    ErrorDialogCheckBox->setEnabled(ErrorCheckBox->isChecked());
}
