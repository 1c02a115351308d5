/*
 * Builds modal message boxes whose icon and title follow from the kind of message, and one fixed
 * warning for a proxy port that is not a whole number. The text is always shown as plain text, so
 * markup in it appears literally.
 */
#include "update/AutoUpdateMessages.h"

namespace {

struct TMsgDlgLook
{
    QMessageBox::Icon Icon;
    const char* Title;
};

// mtConfirmation, and any value outside the first three kinds, falls through to the question icon
// with the title "Confirm".
TMsgDlgLook LookOf(TMsgDlgType Type)
{
    switch (Type) {
    case mtWarning:
        return {QMessageBox::Warning, "Warning"};
    case mtError:
        return {QMessageBox::Critical, "Error"};
    case mtInformation:
        return {QMessageBox::Information, "Information"};
    case mtConfirmation:
        break;
    }
    return {QMessageBox::Question, "Confirm"};
}

} // namespace

QMessageBox::StandardButton MessageDlg(QWidget* Owner, const QString& Text, TMsgDlgType Type,
                                       QMessageBox::StandardButtons Buttons)
{
    const TMsgDlgLook look = LookOf(Type);
    QMessageBox box(look.Icon, QString::fromLatin1(look.Title), Text, Buttons, Owner);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowProxyPortWarning(QWidget* Owner)
{
    MessageDlg(Owner,
               QStringLiteral("The text in the field \"Port:\" is not a whole number.\n\n"
                              "Please correct it. The proxy settings have not been stored."),
               mtWarning, QMessageBox::Ok);
}
