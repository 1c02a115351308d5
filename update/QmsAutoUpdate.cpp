/*
 * Runs the update dialog: it builds the form, wires the controls and the update component's
 * callbacks to handlers, and keeps the settings in REGIST under two sections. initializeAU must
 * get six non-empty values before CheckForUpdateAuto does any checking; until then it only shows
 * the not-initialized message. Proxy settings go from the store into the edits and from there,
 * through Transfer_Settings, into the component. The start-up check setting is held in
 * boolAutoUpdateNotificationEnabled, mirrored by two radio buttons and two check boxes, and
 * written to the store on every change.
 */
#include "update/QmsAutoUpdate.h"

#include "platform/forms/TypingLimit.h"
#include "support/QmsShared.h"
#include "update/AutoUpdateMessages.h"

#include "ui_QmsAutoUpdate.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>

TUpdateAvailableDialog* UpdateAvailableDialog = nullptr;

namespace {

// Holds UpdateNotification and FirstTimeStartID; the proxy section below holds USE, ADDR, PORT, UN
// and PW.
const QString NotificationSection = QStringLiteral("AutomaticUpdate\\UpdateNotification");
const QString ProxySection = QStringLiteral("AutomaticUpdate\\ProxySettings");
// Shown in the port edit when no port has been stored yet.
constexpr qint32 DefaultProxyPort = 8080;
// The port the component gets while no proxy is used; it ignores it then.
constexpr qint32 UnusedProxyPort = 21;

} // namespace

QString UpdateInfoFileUrl()
{
    // QMS_UPDATE_SERVER is joined to the path by string-literal concatenation at compile time, so
    // it must expand to a string literal.
    return QStringLiteral(QMS_UPDATE_SERVER "/update/QM/TVPRO/TVPRO_MB.INF");
}

// WebUpdate1 and REGIST have the dialog as parent, so Qt deletes them with it; ui is owned by the
// unique_ptr.
TUpdateAvailableDialog::TUpdateAvailableDialog(QWidget* Owner)
    : QDialog(Owner), WebUpdate1(new TWebUpdateComponent(this)), REGIST(new TReg(this)),
      ui(std::make_unique<Ui::TUpdateAvailableDialog>())
{
    ui->setupUi(this);
    // The proxy edits limit what the user types, not the stored texts loaded into them.
    TypingLimitsFromLayout(this);
    // CustomizeWindowHint keeps only the listed parts: a title, the system menu and a close
    // button, without minimize or maximize.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Fixes the dialog at the size the form was laid out with, so the user cannot resize it.
    setFixedSize(size());
    WebUpdate1->setObjectName(QStringLiteral("WebUpdate1"));
    WebUpdate1->SetAgent(QStringLiteral("TWebUpdate"));
    WebUpdate1->SetReceiveTimeOut(20000);
    REGIST->setObjectName(QStringLiteral("REGIST"));
    PaintPages();
    ConnectControls();
    ConnectComponent();
    // FormCreate runs last and clears AuInitialized, so a new dialog refuses checks until
    // initializeAU succeeds.
    FormCreate(this);
}

TUpdateAvailableDialog::~TUpdateAvailableDialog() = default;

void TUpdateAvailableDialog::FormCreate(QObject*)
{
    AuInitialized = false;
}

void TUpdateAvailableDialog::ConnectControls()
{
    // Only the button that becomes checked runs its handler; the one being unchecked emits
    // toggled(false), which is ignored, so each switch runs exactly one handler.
    connect(ui->R1, &QRadioButton::toggled, this, [this](bool Checked) {
        if (Checked)
            R1Click(ui->R1);
    });
    connect(ui->R2, &QRadioButton::toggled, this, [this](bool Checked) {
        if (Checked)
            R2Click(ui->R2);
    });
    // The boxes react to both states. The handlers set the other controls, but setChecked emits
    // toggled only on a real change, so the chain stops once all four agree.
    connect(ui->AutoUpdateNoteCheckBox, &QCheckBox::toggled, this,
            [this] { AutoUpdateNoteCheckBoxClick(ui->AutoUpdateNoteCheckBox); });
    connect(ui->AutoUpdateNoteCheckBox2, &QCheckBox::toggled, this,
            [this] { AutoUpdateNoteCheckBox2Click(ui->AutoUpdateNoteCheckBox2); });
    // itemChanged is emitted for any change of an item, not only of its check state.
    connect(ui->checklist, &QListWidget::itemChanged, this, [this] { checklistClickCheck(ui->checklist); });

    ConnectButton(ui->AutoUpdateNoteCloseBtn, &TUpdateAvailableDialog::AutoUpdateNoteCloseBtnClick);
    ConnectButton(ui->ProxyFirstStartBtn, &TUpdateAvailableDialog::ProxyBtnClick);
    ConnectButton(ui->CheckforUpdateBtn, &TUpdateAvailableDialog::CheckforUpdateBtnClick);
    ConnectButton(ui->DoNotCheckBtn, nullptr);
    ConnectButton(ui->ProxyBtn, &TUpdateAvailableDialog::ProxyBtnClick);
    ConnectButton(ui->UpdateNowBtn, &TUpdateAvailableDialog::UpdateNowBtnClick);
    ConnectButton(ui->CancelBtn, nullptr);
    // NextBtn, NextFilesBtn and RestartBtn share one handler, as do CancelBtn2, CancelTab5Btn and
    // CancelTab7Btn.
    ConnectButton(ui->NextBtn, &TUpdateAvailableDialog::NextBtnClick);
    ConnectButton(ui->CancelBtn2, &TUpdateAvailableDialog::CancelBtn2Click);
    ConnectButton(ui->NextFilesBtn, &TUpdateAvailableDialog::NextBtnClick);
    ConnectButton(ui->CancelTab5Btn, &TUpdateAvailableDialog::CancelBtn2Click);
    ConnectButton(ui->AbortUpdateBtn, &TUpdateAvailableDialog::AbortUpdateBtnClick);
    ConnectButton(ui->RestartBtn, &TUpdateAvailableDialog::NextBtnClick);
    ConnectButton(ui->CancelTab7Btn, &TUpdateAvailableDialog::CancelBtn2Click);
    ConnectButton(ui->AcceptBtn, &TUpdateAvailableDialog::AcceptBtnClick);
    ConnectButton(ui->CancelTab8Btn, &TUpdateAvailableDialog::CancelTab8BtnClick);
}

void TUpdateAvailableDialog::ConnectButton(QAbstractButton* Button, Handler OnClick)
{
    // Button and handler are captured by value, so each connection passes its own button to
    // ButtonClicked; the dialog as context ends the connection when it is destroyed.
    connect(Button, &QAbstractButton::clicked, this, [this, Button, OnClick] { ButtonClicked(Button, OnClick); });
}

void TUpdateAvailableDialog::ConnectComponent()
{
    // Each callback is a lambda capturing this; Res and Allow are out-parameters the forwarded
    // handlers fill in.
    WebUpdate1->OnDownloadedWhatsNew = [this](QObject* Sender, const QStringList& Text, qint32& Res) {
        WebUpdate1DownloadedWhatsNew(Sender, Text, Res);
    };
    WebUpdate1->OnGetFileList = [this](QObject* Sender, QStringList& List) { WebUpdate1GetFileList(Sender, List); };
    WebUpdate1->OnFileProgress = [this](QObject* Sender, const QString& FileName, qint32 Pos, qint32 Size) {
        WebUpdate1FileProgress(Sender, FileName, Pos, Size);
    };
    WebUpdate1->OnAppRestart = [this](QObject* Sender, bool& Allow) { WebUpdate1AppRestart(Sender, Allow); };
    WebUpdate1->OnStatus = [this](QObject* Sender, const QString& StatusStr, qint32 StatusCode, qint32 ErrCode) {
        WebUpdate1Status(Sender, StatusStr, StatusCode, ErrCode);
    };
}

// ---- Properties ------------------------------------------------------------------------------

void TUpdateAvailableDialog::SetAU_RGP_Update(const QString& Value)
{
    REGIST->SetPath(Value);
}

void TUpdateAvailableDialog::SetAUU_HttpPassword(const QString& Value)
{
    WebUpdate1->SetPassword(Value);
}

void TUpdateAvailableDialog::SetAUU_HttpUsername(const QString& Value)
{
    WebUpdate1->SetUserID(Value);
}

void TUpdateAvailableDialog::SetAUU_InfoFileUrl(const QString& Value)
{
    WebUpdate1->SetURL(Value);
}

void TUpdateAvailableDialog::SetAUU_CheckForUpdateFlag(bool Value)
{
    // Stored at once on every call, even when the value is unchanged; checking R1 or R2 here fires
    // R1Click or R2Click, which sets both check boxes.
    boolAutoUpdateNotificationEnabled = Value;
    (Value ? ui->R1 : ui->R2)->setChecked(true);
    REGIST->Open();
    REGIST->WriteBoolean(NotificationSection, QStringLiteral("UpdateNotification"), Value);
    REGIST->Close();
}

// ---- The four controls of the start-up check -------------------------------------------------
// Each change of the setting is stored at once and shown by all four; a change the program makes
// runs the same handlers as a click.

void TUpdateAvailableDialog::R1Click(QObject*)
{
    // Called only from toggled(true), so R1 is checked here and both boxes become checked.
    ui->AutoUpdateNoteCheckBox->setChecked(ui->R1->isChecked());
    ui->AutoUpdateNoteCheckBox2->setChecked(ui->R1->isChecked());
}

void TUpdateAvailableDialog::R2Click(QObject*)
{
    // Unchecking the boxes runs their handlers, which store false.
    ui->AutoUpdateNoteCheckBox->setChecked(false);
    ui->AutoUpdateNoteCheckBox2->setChecked(false);
}

void TUpdateAvailableDialog::AutoUpdateNoteCheckBoxClick(QObject*)
{
    // The other box is set from the stored flag, not from this box, so both show what was written.
    SetAUU_CheckForUpdateFlag(ui->AutoUpdateNoteCheckBox->isChecked());
    ui->AutoUpdateNoteCheckBox2->setChecked(boolAutoUpdateNotificationEnabled);
}

void TUpdateAvailableDialog::AutoUpdateNoteCheckBox2Click(QObject*)
{
    SetAUU_CheckForUpdateFlag(ui->AutoUpdateNoteCheckBox2->isChecked());
    ui->AutoUpdateNoteCheckBox->setChecked(boolAutoUpdateNotificationEnabled);
}

// ---- Settings --------------------------------------------------------------------------------

void TUpdateAvailableDialog::initializeAU(const QString& TAU_RGP_Update, const QString& TAU_strProgramName,
                                          const QString& TAUU_HttpUsername, const QString& TAUU_HttpPassword,
                                          const QString& TAUU_InfoFileUrl, const QString& TAUU_AU_StartKey)
{
    // One empty value leaves AuInitialized false and returns before anything is set, so settings
    // from an earlier successful call stay in place.
    for (const QString* value : {&TAU_RGP_Update, &TAU_strProgramName, &TAUU_HttpUsername, &TAUU_HttpPassword,
                                 &TAUU_InfoFileUrl, &TAUU_AU_StartKey}) {
        if (value->isEmpty()) {
            AuInitialized = false;
            return;
        }
    }
    AuInitialized = true;
    SetAU_RGP_Update(TAU_RGP_Update);
    AU_strProgramName = TAU_strProgramName;
    SetAUU_HttpPassword(TAUU_HttpPassword);
    SetAUU_HttpUsername(TAUU_HttpUsername);
    SetAUU_InfoFileUrl(TAUU_InfoFileUrl);
    AU_StartKey = TAUU_AU_StartKey;
    intProxyReturnPage = upNotification;
    // Proxy settings reach the component first; the check setting then updates the four controls
    // and AuFirstTimeStart.
    Load_Proxy_settings();
    Load_AutoUpdate_Check_Setting();
}

void TUpdateAvailableDialog::Load_AutoUpdate_Check_Setting()
{
    REGIST->Open();
    SetAUU_CheckForUpdateFlag(REGIST->ReadBoolean(NotificationSection, QStringLiteral("UpdateNotification"), true));
    // FirstTimeStartID is empty when it was never written, and AU_StartKey is non-empty after
    // initializeAU, so a fresh install counts as a first start.
    AuFirstTimeStart =
        REGIST->ReadString(NotificationSection, QStringLiteral("FirstTimeStartID"), QString()) != AU_StartKey;
    REGIST->Close();
}

void TUpdateAvailableDialog::Save_AutoUpdate_Check_Setting()
{
    REGIST->Open();
    // Takes the flag from R1 rather than from the field, and records the current start key so that
    // the next load no longer sees a first start.
    boolAutoUpdateNotificationEnabled = ui->R1->isChecked();
    REGIST->WriteBoolean(NotificationSection, QStringLiteral("UpdateNotification"), boolAutoUpdateNotificationEnabled);
    REGIST->WriteString(NotificationSection, QStringLiteral("FirstTimeStartID"), AU_StartKey);
    AuFirstTimeStart = false;
    REGIST->Close();
}

void TUpdateAvailableDialog::Load_Proxy_settings()
{
    REGIST->Open();
    ui->UseProxy->setChecked(REGIST->ReadBoolean(ProxySection, QStringLiteral("USE"), false));
    ui->ProxyAddress->setText(REGIST->ReadString(ProxySection, QStringLiteral("ADDR"), QString()));
    ui->ProxyPortNumber->setText(
        QString::number(REGIST->ReadInteger(ProxySection, QStringLiteral("PORT"), DefaultProxyPort)));
    ui->ProxyUsername->setText(REGIST->ReadString(ProxySection, QStringLiteral("UN"), QString()));
    ui->ProxyPassword->setText(REGIST->ReadString(ProxySection, QStringLiteral("PW"), QString()));
    REGIST->Close();
    Transfer_Settings();
}

bool TUpdateAvailableDialog::Save_Proxy_settings()
{
    // The port is converted before anything is written, so that a wrong port leaves the stored
    // settings whole rather than half replaced.
    qint32 port = 0;
    // For a text such as "80a" the warning appears, focus returns to the port edit and false is
    // returned with the store unchanged.
    if (!TryTextToInt32(ui->ProxyPortNumber->text(), port)) {
        ShowProxyPortWarning(this);
        ui->ProxyPortNumber->setFocus();
        return false;
    }
    REGIST->Open();
    REGIST->WriteBoolean(ProxySection, QStringLiteral("USE"), ui->UseProxy->isChecked());
    REGIST->WriteString(ProxySection, QStringLiteral("ADDR"), ui->ProxyAddress->text());
    REGIST->WriteInteger(ProxySection, QStringLiteral("PORT"), port);
    REGIST->WriteString(ProxySection, QStringLiteral("UN"), ui->ProxyUsername->text());
    REGIST->WriteString(ProxySection, QStringLiteral("PW"), ui->ProxyPassword->text());
    REGIST->Close();
    // Only after a successful store does the component get the new values.
    Transfer_Settings();
    return true;
}

void TUpdateAvailableDialog::Transfer_Settings()
{
    // Without a proxy the typed address, user and password stay in the edits but are not passed
    // on.
    if (!ui->UseProxy->isChecked()) {
        WebUpdate1->SetProxy(QString());
        WebUpdate1->SetPort(UnusedProxyPort);
        WebUpdate1->SetProxyUserID(QString());
        WebUpdate1->SetProxyPassword(QString());
        return;
    }
    qint32 port = 0;
    TryTextToInt32(ui->ProxyPortNumber->text(), port); // 0 when not a number: the component refuses it
    WebUpdate1->SetProxy(ui->ProxyAddress->text());
    WebUpdate1->SetPort(port);
    WebUpdate1->SetProxyUserID(ui->ProxyUsername->text());
    WebUpdate1->SetProxyPassword(ui->ProxyPassword->text());
}

// ---- The start-up check ----------------------------------------------------------------------

bool TUpdateAvailableDialog::CheckForUpdateAuto(bool boolForce)
{
    if (!AuInitialized) {
        ShowNotInitializedMessage();
        return false;
    }
    // Comes before the flag test, so a first start shows the dialog even when the start-up check
    // is off and the call returns false.
    if (AuFirstTimeStart)
        ShowUpdateDialog(QString());
    // boolForce makes the check run even when the start-up check is turned off.
    if (!boolForce && !boolAutoUpdateNotificationEnabled)
        return false;
    // Reloads from the store, so unsaved edits in the proxy page are replaced by the stored values
    // before the check.
    Load_Proxy_settings();
    // Dialogs and errors are suppressed only for the check itself and switched back on below; any
    // earlier abort request is cleared first.
    boolSuppressDialogs = true;
    boolSuppressError = true;
    boolAbortAutoUpdate = false;
    {
        // Sets m_CheckOrUpdateRunning to true for this block and restores its earlier value when
        // the block ends, also if the check throws.
        const QScopedValueRollback<bool> running(m_CheckOrUpdateRunning, true);
        // An update counts only when a new version is reported and its file list is not empty; &&
        // skips FileList when there is no new version.
        boolUpdateAvailable = WebUpdate1->NewVersionAvailable(true) && !WebUpdate1->FileList().isEmpty();
    }
    // Tested again after the check: with the start-up check off, a check forced by boolForce still
    // returns false, whatever it found.
    if (!boolAutoUpdateNotificationEnabled)
        boolUpdateAvailable = false;
    boolSuppressDialogs = false;
    boolSuppressError = false;
    return boolUpdateAvailable;
}
