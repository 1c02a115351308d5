// The update component's events: the steps of an update and its failure statuses.

#include "update/AutoUpdateMessages.h"
#include "update/QmsAutoUpdate.h"

#include "ui_QmsAutoUpdate.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

// One row of the table that maps a component status code to the text reported for it.
struct TStatusText
{
    qint32 StatusCode;
    const char* Text;
};

// Only the codes listed here are reported: StatusText gives an empty text for any other code, and
// WebUpdate1Status then returns without cancelling anything. Each text ends in "#" so that the
// number appended after it reads, for code 8, as "CAB Error #8".
const TStatusText StatusTexts[] = {
    {1, "Access Error #"},
    {2, "Update Not Found Error #"},
    {8, "CAB Error #"},
    {9, "Spawning Error #"},
    {10, "Incorrect Source Error #"},
    {11, "Signature Error #"},
    {16, "Post connection Failure Error #"},
    {17, "Post Error #"},
    {19, "File Replace Error #"},
    {255, "Automatic Update Error Code: #"},
};

// The text reported for a status, or an empty text for a status that is not reported.
QString StatusText(qint32 StatusCode)
{
    // A linear search over a short table; if a code were listed twice, the first row would win.
    for (const TStatusText& entry : StatusTexts) {
        if (entry.StatusCode == StatusCode)
            return QString::fromLatin1(entry.Text) + QString::number(StatusCode);
    }
    return QString();
}

// The name of a file without its folders, whichever separator the path uses.
QString ExtractFileName(const QString& Path)
{
    // The last separator of any of the three kinds wins, and lastIndexOf gives -1 for a kind that
    // is absent. For "C:\dir/a.txt" the cut falls at the '/', giving "a.txt"; for a bare "a.txt"
    // all three are -1 and mid(0) returns the whole name.
    const qsizetype cut = std::max({Path.lastIndexOf(u'\\'), Path.lastIndexOf(u':'), Path.lastIndexOf(u'/')});
    return Path.mid(cut + 1);
}

} // namespace

// Res carries the answer back to the component: 1 to go on, 2 to stop. During a check
// (boolSuppressDialogs) no page is shown and 1 is given at once.
void TUpdateAvailableDialog::WebUpdate1DownloadedWhatsNew(QObject*, const QStringList& Text, qint32& Res)
{
    if (boolSuppressDialogs) {
        Res = 1;
        return;
    }
    ui->UpdateInfoMemo->setPlainText(Text.join(u'\n'));
    ShowPage(upWhatsNew);
    // Blocks here, processing events, until Next or Cancel sets boolUpdateStatus; those button
    // handlers run nested inside this one.
    Res = process_next_step();
    // CloseModal only records the result; the dialog closes once the outermost handler has
    // returned.
    if (Res == 2)
        CloseModal();
}

void TUpdateAvailableDialog::WebUpdate1GetFileList(QObject*, QStringList& List)
{
    {
        // The list fires no change signals while it is filled; the count and the Next button are
        // set once afterwards by checklistClickCheck.
        const QSignalBlocker quiet(ui->checklist);
        ui->checklist->clear();
        for (const QString& line : List) {
            auto* item = new QListWidgetItem(line, ui->checklist);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // Every file starts checked, so the user unticks only what is not wanted.
            item->setCheckState(Qt::Checked);
        }
    }
    checklistClickCheck(ui->checklist);
    // When no page is shown, the answer stays 1 and every file is taken.
    qint32 answer = 1;
    if (!boolSuppressDialogs) {
        ShowPage(upFiles);
        answer = process_next_step();
    }
    if (answer == 2) {
        boolAbortAutoUpdate = true;
        WebUpdate1->Cancel();
        // Lets the cancel and any pending events run before the close is requested.
        QCoreApplication::processEvents();
        CloseModal();
        return;
    }
    // Unticked files are blanked in List rather than removed, so indices keep matching between
    // List and the checklist; the bound on both sizes keeps i valid in each.
    for (qsizetype i = 0; i < List.size() && i < ui->checklist->count(); ++i) {
        if (ui->checklist->item(static_cast<int>(i))->checkState() != Qt::Checked)
            List[i].clear();
    }
    ui->ProgressSingleFile->setValue(0);
    if (!boolSuppressDialogs)
        ShowPage(upDownload);
    // Lets the download page paint before the component starts transferring.
    QCoreApplication::processEvents();
}

void TUpdateAvailableDialog::checklistClickCheck(QObject*)
{
    qint32 checked = 0;
    for (int i = 0; i < ui->checklist->count(); ++i) {
        if (ui->checklist->item(i)->checkState() == Qt::Checked)
            ++checked;
    }
    ui->lblFileCount->setText(QString::number(checked));
    // With nothing checked, Next stays disabled, so an update with no files cannot go on.
    ui->NextFilesBtn->setEnabled(checked > 0);
}

void TUpdateAvailableDialog::WebUpdate1FileProgress(QObject*, const QString& FileName, qint32 Pos, qint32 Size)
{
    if (boolSuppressDialogs)
        return;
    ui->lblFileName->setText(QStringLiteral("Downloading ") + ExtractFileName(FileName));
    // The maximum is set before the value, so that a Pos above the old maximum is not rejected as
    // out of range.
    ui->ProgressSingleFile->setMaximum(Size);
    ui->ProgressSingleFile->setValue(Pos);
}

void TUpdateAvailableDialog::WebUpdate1AppRestart(QObject*, bool& Allow)
{
    ShowPage(upRestart);
    // repaint draws the restart page at once, before the wait takes over.
    repaint();
    // Only an explicit Next allows the restart; Cancel or closing the window gives 2 and refuses
    // it.
    Allow = process_next_step() == 1;
    if (!Allow)
        CloseModal();
}

void TUpdateAvailableDialog::WebUpdate1Status(QObject*, const QString&, qint32 StatusCode, qint32)
{
    // Failures stay silent after the user has confirmed an abort.
    if (boolSuppressError)
        return;
    const QString text = StatusText(StatusCode);
    // An unlisted status is ignored, and so is any status after the first abort, so one failure
    // gives one message.
    if (text.isEmpty() || boolAbortAutoUpdate)
        return;
    // Set before Cancel, so any status reported while cancelling is dropped by the check above.
    boolAbortAutoUpdate = true;
    WebUpdate1->Cancel();
    // No connection or retry can help a build that has no key to check updates with.
    const bool noKey = StatusCode == wusSignatureError && WebUpdate1->PublicKey().isEmpty();
    MessageDlg(this,
               QStringLiteral("Update aborted : ") + text +
                   (noKey ? QStringLiteral("\n\nThis build of the program has no update key: it accepts no update.")
                          : QStringLiteral("\n\nPlease check your connection or retry at a later time.")),
               mtError, QMessageBox::Ok);
    CloseModal();
}
