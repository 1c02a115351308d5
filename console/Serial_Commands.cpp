// The commands of the menu bar, the status bar and the command radio buttons: the pages of the
// register-data area, help, the maker's web site, the update dialog, the About box and Exit.

#include "console/Serial.h"

#include "console/Help.h"
#include "platform/forms/EditEvents.h"
#include "update/QmsAutoUpdate.h"

namespace {

// The pages of the register-data area.
constexpr qint32 ReadRegistersPage = 0;
constexpr qint32 WriteRegistersPage = 1;
constexpr qint32 RawDataPage = 2;
constexpr qint32 DataLogPage = 3;

} // namespace

void TSerialSetup::ConnectCommandHandlers()
{
    // The View menu lists its items in page order; their names do not follow it.
    BindTrigger(dxBarButton1, &TSerialSetup::dxBarButton1Click);
    BindTrigger(dxBarButton2, &TSerialSetup::dxBarButton2Click);
    BindTrigger(dxBarButton4, &TSerialSetup::dxBarButton4Click);
    BindTrigger(dxBarButton3, &TSerialSetup::dxBarButton3Click);
    // A radio button's click comes once the button is selected, so the page follows the choice.
    BindClick(Serial_Command_R1, &TSerialSetup::Serial_Command_R1Click);
    BindClick(Serial_Command_R2, &TSerialSetup::Serial_Command_R2Click);
    BindClick(Serial_Command_R3, &TSerialSetup::Serial_Command_R3Click);
    BindTrigger(HelpLargeButton1, &TSerialSetup::HelpClick);
    BindTrigger(btnHomePage, &TSerialSetup::btnHomePageClick);
    BindTrigger(CheckforUpdate, &TSerialSetup::CheckforUpdateClick);
    SetOnClick(STATUSPANEL4, [this](QObject* Sender) { CheckforUpdateClick(Sender); });
    BindTrigger(AutoUpdateSettings1, &TSerialSetup::AutoUpdateSettings1Click);
    BindTrigger(btnAboutUs, &TSerialSetup::btnAboutUsClick);
    BindTrigger(CloseButton, &TSerialSetup::CloseButtonClick);
}

void TSerialSetup::dxBarButton1Click(QObject* /*Sender*/)
{
    RegisterDataPanel->setCurrentIndex(ReadRegistersPage);
}

void TSerialSetup::dxBarButton2Click(QObject* /*Sender*/)
{
    RegisterDataPanel->setCurrentIndex(WriteRegistersPage);
}

void TSerialSetup::dxBarButton3Click(QObject* /*Sender*/)
{
    RegisterDataPanel->setCurrentIndex(DataLogPage);
}

void TSerialSetup::dxBarButton4Click(QObject* /*Sender*/)
{
    RegisterDataPanel->setCurrentIndex(RawDataPage);
}

void TSerialSetup::Serial_Command_R1Click(QObject* /*Sender*/)
{
    RegisterDataPanel->setCurrentIndex(ReadRegistersPage);
}

void TSerialSetup::Serial_Command_R2Click(QObject* /*Sender*/)
{
    RegisterDataPanel->setCurrentIndex(WriteRegistersPage);
}

void TSerialSetup::Serial_Command_R3Click(QObject* /*Sender*/)
{
    RegisterDataPanel->setCurrentIndex(WriteRegistersPage);
}

void TSerialSetup::HelpClick(QObject* /*Sender*/)
{
    GetHelp(QStringLiteral("HLP_CONTENTS"));
}

void TSerialSetup::GetHelp(const QString& HelpStr)
{
    // Without a help file nothing is shown, and there is nothing to tell the user either.
    hlpHelp->HelpTopic(HelpStr);
}

void TSerialSetup::btnHomePageClick(QObject* /*Sender*/)
{
    URL->Click();
}

void TSerialSetup::CheckforUpdateClick(QObject* /*Sender*/)
{
    // While the start-up check waits for the server the window is usable, but the update dialog
    // is the check's: opened over it, it would hold the check and take none of its clicks.
    if (UpdateAvailableDialog == nullptr || !m_blnStartUpCheckDone)
        return;
    UpdateAvailableDialog->ShowUpdateDialog(QString());
    // A check or an update in the dialog may have found that there is nothing newer after all.
    if (!UpdateAvailableDialog->boolUpdateAvailable)
        STATUSPANEL4->setVisible(false);
    CloseIfRestartingForUpdate();
}

void TSerialSetup::AutoUpdateSettings1Click(QObject* /*Sender*/)
{
    // While the start-up check waits for the server the window is usable, but the update dialog
    // is the check's: opened over it, it would hold the check and take none of its clicks.
    if (UpdateAvailableDialog == nullptr || !m_blnStartUpCheckDone)
        return;
    UpdateAvailableDialog->ShowProxySettingDialog();
}

void TSerialSetup::btnAboutUsClick(QObject* /*Sender*/)
{
    if (AboutBox != nullptr)
        AboutBox->show();
}

void TSerialSetup::CloseButtonClick(QObject* /*Sender*/)
{
    close();
}

void TSerialSetup::ConnectUpdateRestart()
{
    // The update component has put the new files in place and started the new version, which
    // waits for this process to end. The program ends through the window's normal close, so
    // that the log and the settings are saved as at any Exit; the close comes once the update
    // dialog, whose handlers are still running now, has returned.
    UpdateAvailableDialog->WebUpdate1->OnQuitForRestart = [this](QObject* /*Sender*/) {
        m_blnRestartingForUpdate = true;
    };
}

void TSerialSetup::CloseIfRestartingForUpdate()
{
    if (m_blnRestartingForUpdate)
        close();
}
