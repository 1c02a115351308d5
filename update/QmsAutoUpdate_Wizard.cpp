// The wizard's pages, buttons and the modal showing of the update dialog.

#include "update/AutoUpdateMessages.h"
#include "update/QmsAutoUpdate.h"

#include "ui_QmsAutoUpdate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>

namespace {

// Dynamic properties read from the buttons: modalResult holds the TModalResult a click ends the
// dialog with, where 0 or an absent property means none; escape marks the button that Escape
// clicks.
const char* const ModalResultProperty = "modalResult";
const char* const EscapeProperty = "escape";

const QString MightBeAvailableText = QStringLiteral("Updates might be available for this software.");

// Counts a running handler for as long as it runs, also when it leaves by an exception.
class THandlerScope
{
public:
    // The constructor counts the handler in and the destructor counts it out, so the count stays
    // balanced on every way out.
    explicit THandlerScope(qint32& Depth) : m_Depth(Depth) { ++m_Depth; }
    ~THandlerScope() { --m_Depth; }
    THandlerScope(const THandlerScope&) = delete;
    THandlerScope& operator=(const THandlerScope&) = delete;

private:
    qint32& m_Depth;
};

} // namespace

// ---- Showing ---------------------------------------------------------------------------------

bool TUpdateAvailableDialog::ShowUpdateDialog(const QString& strCaption)
{
    // The notification page comes first on a first start; otherwise the update page is shown when
    // the last check found an update, and the check page when it did not.
    ShowPage(AuFirstTimeStart ? upNotification : boolUpdateAvailable ? upUpdate : upCheck);
    ui->lblUpdateLabelStatus->setText(MightBeAvailableText);
    setWindowTitle(strCaption.isEmpty() ? QStringLiteral("Check for Update")
                                        : strCaption + QStringLiteral(" - Check for Update"));
    // Clears any result left from an earlier showing; without this, the first EndModalWhenIdle
    // could end the new showing at once.
    m_ModalResult = mrNone;
    // exec returns only after done is called through EndModalWhenIdle.
    exec();
    return false;
}

void TUpdateAvailableDialog::ShowProxySettingDialog()
{
    // A return page of -1 makes the proxy page's Accept or Cancel close the dialog instead of
    // going back to another page.
    intProxyReturnPage = -1;
    ShowPage(upProxy);
    m_ModalResult = mrNone;
    exec();
}

void TUpdateAvailableDialog::showEvent(QShowEvent* Event)
{
    // Called before the base showEvent, so the pictures are ready for the first paint.
    DrawPictures();
    QDialog::showEvent(Event);
    if (const QScreen* display = screen())
        move(display->availableGeometry().center() - rect().center());
    FormShow(this);
}

void TUpdateAvailableDialog::FormShow(QObject*)
{
    ui->AutoUpdateNoteCheckBox->setChecked(boolAutoUpdateNotificationEnabled);
    ui->AutoUpdateNoteCheckBox2->setChecked(boolAutoUpdateNotificationEnabled);
}

void TUpdateAvailableDialog::ShowPage(TUpdatePage Page)
{
    ui->cxUpdatePageControl->setCurrentIndex(Page);
}

TUpdatePage TUpdateAvailableDialog::CurrentPage() const
{
    return static_cast<TUpdatePage>(ui->cxUpdatePageControl->currentIndex());
}

// ---- Modal results and closing ---------------------------------------------------------------

void TUpdateAvailableDialog::ButtonClicked(QAbstractButton* Button, Handler OnClick)
{
    // A button without the property reads as 0 and leaves any earlier result in place.
    const qint32 result = Button->property(ModalResultProperty).toInt();
    if (result != 0)
        m_ModalResult = result;
    if (OnClick) {
        // The depth covers the handler's whole run, so a click handled inside a check or an update
        // counts too.
        THandlerScope running(m_HandlerDepth);
        (this->*OnClick)(Button);
    }
    // For a nested click the depth is still above 0 here, so nothing happens; the outermost
    // ButtonClicked then ends the showing with whatever result was stored in the meantime.
    EndModalWhenIdle();
}

void TUpdateAvailableDialog::CloseModal(qint32 Result)
{
    m_ModalResult = Result;
    EndModalWhenIdle();
}

void TUpdateAvailableDialog::EndModalWhenIdle()
{
    // No result, or a running handler, leaves the dialog open; done is also skipped while the
    // dialog is not shown.
    if (m_HandlerDepth == 0 && m_ModalResult != 0 && isVisible())
        done(m_ModalResult);
}

void TUpdateAvailableDialog::closeEvent(QCloseEvent* Event)
{
    HandleMessage(Event);
}

void TUpdateAvailableDialog::HandleMessage(QCloseEvent* Event)
{
    Event->ignore(); // the window stays until the modal showing ends
    reject();
}

void TUpdateAvailableDialog::reject()
{
    // Releases a waiting process_next_step with cancel, so the nested handler can return and the
    // result can take effect.
    boolUpdateStatus = 2; // a waiting step ends with cancel
    WebUpdate1->Cancel();
    CloseModal();
}

void TUpdateAvailableDialog::keyPressEvent(QKeyEvent* Event)
{
    // Only a bare Escape is handled here; any other key, and Escape with a modifier, goes to
    // QDialog.
    if (Event->key() != Qt::Key_Escape || Event->modifiers() != Qt::NoModifier) {
        QDialog::keyPressEvent(Event);
        return;
    }
    // findChildren searches the shown page at every depth, and the first button in its order that
    // is marked, enabled and visible is clicked.
    const auto buttons = ui->cxUpdatePageControl->currentWidget()->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->property(EscapeProperty).toBool() && button->isEnabled() && button->isVisible()) {
            button->click();
            break;
        }
    }
    // Accepted, so QDialog's own Escape handling does not also run.
    Event->accept();
}

// ---- Notification, check and update pages ----------------------------------------------------

void TUpdateAvailableDialog::AutoUpdateNoteCloseBtnClick(QObject*)
{
    Save_AutoUpdate_Check_Setting();
    CloseModal();
}

void TUpdateAvailableDialog::CheckforUpdateBtnClick(QObject*)
{
    // The flag is shared with UpdateNowBtnClick, so while either one runs, a click on the other's
    // button is ignored too.
    if (m_CheckOrUpdateRunning)
        return; // a second click: the check already running gives the answer
    // The rollback resets the flag on every return path, including the early return below.
    const QScopedValueRollback<bool> running(m_CheckOrUpdateRunning, true);
    if (!AuInitialized) {
        ShowNotInitializedMessage();
        return;
    }
    Load_Proxy_settings();
    boolSuppressDialogs = true;
    boolSuppressError = false;
    boolAbortAutoUpdate = false;
    ui->lblUpdateLabelStatus->setText(QStringLiteral("Checking for updates..."));
    // repaint shows the text before the check blocks.
    ui->lblUpdateLabelStatus->repaint();
    // A close requested during the check sets m_ModalResult; in that case the "no update" message
    // is not shown.
    if (CheckForUpdate(false)) {
        ShowPage(upUpdate);
        boolUpdateAvailable = true;
    } else if (!boolAbortAutoUpdate && m_ModalResult == mrNone) {
        // Only a check that ran to its end knows that there is nothing newer: one cancelled by
        // closing the dialog says nothing.
        boolUpdateAvailable = false;
        ui->lblUpdateLabelStatus->setText(MightBeAvailableText);
        ShowNoUpdateMessage();
    }
    boolSuppressDialogs = false;
}

bool TUpdateAvailableDialog::CheckForUpdate(bool ShowDialog)
{
    if (!AuInitialized) {
        ShowNotInitializedMessage();
        return false;
    }
    Load_Proxy_settings();
    boolSuppressDialogs = true;
    boolSuppressError = false;
    boolAbortAutoUpdate = false;
    // A newer version whose file list is empty counts as no update available.
    const bool available = WebUpdate1->NewVersionAvailable(true) && !WebUpdate1->FileList().isEmpty();
    if (!available && ShowDialog)
        ShowNoUpdateMessage();
    boolSuppressDialogs = false;
    return available;
}

void TUpdateAvailableDialog::ShowNoUpdateMessage()
{
    MessageDlg(this,
               QStringLiteral("No update available, you are currently using the most recent version of this software."),
               mtInformation, QMessageBox::Ok);
}

void TUpdateAvailableDialog::ShowNotInitializedMessage()
{
    MessageDlg(this, QStringLiteral("Automatic Update Not Initialized!"), mtError, QMessageBox::Ok);
}

void TUpdateAvailableDialog::UpdateNowBtnClick(QObject*)
{
    if (m_CheckOrUpdateRunning)
        return; // a second click: the update already running goes on
    const QScopedValueRollback<bool> running(m_CheckOrUpdateRunning, true);
    ui->CancelBtn->setEnabled(false);
    // The Cancel button stays disabled while DoUpdate runs, and is enabled again however the
    // update ends.
    WebUpdate1->DoUpdate(true);
    ui->CancelBtn->setEnabled(true);
    // The update offered has gone (withdrawn, or an older information file came back): it is no
    // longer offered, and the user learns why nothing happened.
    if (WebUpdate1->UpToDate()) {
        boolUpdateAvailable = false;
        ShowNoUpdateMessage();
    }
}

// ---- The steps of an update ------------------------------------------------------------------

qint32 TUpdateAvailableDialog::process_next_step()
{
    // Reset before waiting, so an answer left from an earlier step is not taken for this one.
    boolUpdateStatus = 0;
    while (boolUpdateStatus == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return boolUpdateStatus == 1 ? 1 : 2;
}

void TUpdateAvailableDialog::NextBtnClick(QObject*)
{
    boolUpdateStatus = 1;
}

void TUpdateAvailableDialog::CancelBtn2Click(QObject*)
{
    boolUpdateStatus = 2;
}

void TUpdateAvailableDialog::AbortUpdateBtnClick(QObject*)
{
    // Any answer but Yes leaves the update running.
    if (MessageDlg(this, QStringLiteral("Abort update process?"), mtConfirmation,
                   QMessageBox::Yes | QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    WebUpdate1->Cancel();
    // Set after the cancel, so statuses reported from then on show no message.
    boolSuppressError = true;
    CloseModal();
}

// ---- The proxy page --------------------------------------------------------------------------

void TUpdateAvailableDialog::ProxyBtnClick(QObject*)
{
    // Remembers the page to return to when the proxy page is left.
    intProxyReturnPage = CurrentPage();
    ShowPage(upProxy);
}

void TUpdateAvailableDialog::AcceptBtnClick(QObject* Sender)
{
    // When saving fails, the proxy page stays open so the user can correct the port.
    if (Save_Proxy_settings())
        CancelTab8BtnClick(Sender);
}

void TUpdateAvailableDialog::CancelTab8BtnClick(QObject*)
{
    // A negative return page means the dialog was opened on the proxy page alone, so leaving it
    // closes the dialog.
    if (intProxyReturnPage < 0)
        CloseModal();
    else
        ShowPage(static_cast<TUpdatePage>(intProxyReturnPage));
}
