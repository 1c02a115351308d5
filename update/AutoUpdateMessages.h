#pragma once

// The message boxes of the update dialog: modal, with the icon and title of their kind; the
// caller waits until the user has closed them.

#include <QMessageBox>
#include <QString>

enum TMsgDlgType : quint8
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
};

// Returns the button the user chose (Escape or the close box give the cancelling one).
QMessageBox::StandardButton MessageDlg(QWidget* Owner, const QString& Text, TMsgDlgType Type,
                                       QMessageBox::StandardButtons Buttons);

// Accept on the proxy page with a port that is not a whole number.
void ShowProxyPortWarning(QWidget* Owner);
