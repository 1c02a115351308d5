#pragma once

// The automatic-update dialog: a wizard of eight pages in one modal window. It keeps the start-up
// check setting, the first-start marker and the proxy settings in the registry, runs the check
// for a newer version when the program starts and on request, and leads the user through the
// update that the update component carries out (what's new, choice of files, download, restart).
//
// The component's transfers and the waits for the user's answer at each step process the
// application's events, so the dialog's own handlers run nested inside a check or an update.
// A button's modal result therefore closes the dialog only once control is back in the dialog's
// own modal loop, that is when the outermost handler has returned.

#include "platform/update/WebUpdate.h"
#include "support/uReg.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QAbstractButton;

namespace Ui {
class TUpdateAvailableDialog;
}

// The pages of the wizard, by the index that intProxyReturnPage holds.
enum TUpdatePage : quint8
{
    upNotification = 0,
    upCheck = 1,
    upUpdate = 2,
    upWhatsNew = 3,
    upFiles = 4,
    upDownload = 5,
    upRestart = 6,
    upProxy = 7,
};

// The results that end the dialog's modal showing, given by its buttons (the dialog's result()).
enum TModalResult : quint8
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
};

// The address of the update information file on the update server given to the build.
QString UpdateInfoFileUrl();

class TUpdateAvailableDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TUpdateAvailableDialog(QWidget* Owner = nullptr);
    ~TUpdateAvailableDialog() override;

    // ---- State -------------------------------------------------------------------------------
    bool boolAutoUpdateNotificationEnabled = false; // look for an update at every start
    bool boolUpdateAvailable = false;               // result of the last check
    bool boolSuppressDialogs = false;               // a check runs: the component's events show no page
    bool boolSuppressError = false;                 // failure statuses are not reported
    qint32 boolUpdateStatus = 0;                    // answer to the waiting step: 0 waiting, 1 next, 2 cancel
    bool boolAbortAutoUpdate = false;               // the running check or update has been aborted
    qint32 intProxyReturnPage = 0;                  // page to return to from the proxy page; -1 closes
    QString AU_strProgramName;
    QString AU_StartKey;
    bool AuInitialized = false;
    bool AuFirstTimeStart = false; // the notification page is due

    // ---- Components --------------------------------------------------------------------------
    TWebUpdateComponent* WebUpdate1;
    TReg* REGIST;

    // ---- Properties (write-only but the last) ------------------------------------------------
    void SetAU_RGP_Update(const QString& Value);
    void SetAUU_HttpPassword(const QString& Value);
    void SetAUU_HttpUsername(const QString& Value);
    void SetAUU_InfoFileUrl(const QString& Value);
    bool AUU_CheckForUpdateFlag() const { return boolAutoUpdateNotificationEnabled; }
    void SetAUU_CheckForUpdateFlag(bool Value);

    // ---- Settings and the start-up check -----------------------------------------------------
    void initializeAU(const QString& TAU_RGP_Update, const QString& TAU_strProgramName,
                      const QString& TAUU_HttpUsername, const QString& TAUU_HttpPassword,
                      const QString& TAUU_InfoFileUrl, const QString& TAUU_AU_StartKey);
    bool CheckForUpdateAuto(bool boolForce);
    void Load_AutoUpdate_Check_Setting();
    void Save_AutoUpdate_Check_Setting();
    void Load_Proxy_settings();
    // False, with a warning and nothing stored, when the port is not a whole number.
    bool Save_Proxy_settings();
    void Transfer_Settings();

    // ---- The wizard --------------------------------------------------------------------------
    bool ShowUpdateDialog(const QString& strCaption);
    void ShowProxySettingDialog();
    bool CheckForUpdate(bool ShowDialog);
    qint32 process_next_step();

    // ---- Handlers ----------------------------------------------------------------------------
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void R1Click(QObject* Sender);
    void R2Click(QObject* Sender);
    void AutoUpdateNoteCheckBoxClick(QObject* Sender);
    void AutoUpdateNoteCheckBox2Click(QObject* Sender);
    void CheckforUpdateBtnClick(QObject* Sender);
    void UpdateNowBtnClick(QObject* Sender);
    void NextBtnClick(QObject* Sender);
    void CancelBtn2Click(QObject* Sender);
    void AbortUpdateBtnClick(QObject* Sender);
    void ProxyBtnClick(QObject* Sender);
    void AcceptBtnClick(QObject* Sender);
    void CancelTab8BtnClick(QObject* Sender);
    void AutoUpdateNoteCloseBtnClick(QObject* Sender);
    void checklistClickCheck(QObject* Sender);
    void WebUpdate1DownloadedWhatsNew(QObject* Sender, const QStringList& Text, qint32& Res);
    void WebUpdate1GetFileList(QObject* Sender, QStringList& List);
    void WebUpdate1FileProgress(QObject* Sender, const QString& FileName, qint32 Pos, qint32 Size);
    void WebUpdate1AppRestart(QObject* Sender, bool& Allow);
    void WebUpdate1Status(QObject* Sender, const QString& StatusStr, qint32 StatusCode, qint32 ErrCode);

protected:
    void showEvent(QShowEvent* Event) override;
    // The window's close (close box, Alt+F4, the window menu) is handled here and never passed on.
    void closeEvent(QCloseEvent* Event) override;
    // Escape clicks the shown page's cancelling button when it is enabled.
    void keyPressEvent(QKeyEvent* Event) override;
    void reject() override;

private:
    using Handler = void (TUpdateAvailableDialog::*)(QObject*);

    void HandleMessage(QCloseEvent* Event);
    void ConnectControls();
    void ConnectButton(QAbstractButton* Button, Handler OnClick);
    void ConnectComponent();
    void PaintPages();
    void DrawPictures();
    // A button's click: its modal result first, then its handler.
    void ButtonClicked(QAbstractButton* Button, Handler OnClick);
    // Ends the modal showing with Result, at once when no handler is running, else when the
    // outermost one returns.
    void CloseModal(qint32 Result = mrCancel);
    void EndModalWhenIdle();
    void ShowPage(TUpdatePage Page);
    TUpdatePage CurrentPage() const;
    void ShowNoUpdateMessage();
    void ShowNotInitializedMessage();

    std::unique_ptr<Ui::TUpdateAvailableDialog> ui;
    qint32 m_ModalResult = mrNone;
    qint32 m_HandlerDepth = 0;
    // A check or an update runs: the buttons that start one are not taken again meanwhile.
    bool m_CheckOrUpdateRunning = false;
};

// The one instance, created by the program at start-up and kept until it ends.
extern TUpdateAvailableDialog* UpdateAvailableDialog;
