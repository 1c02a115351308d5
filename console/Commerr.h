#pragma once

// The error dialog: asks the user what to do about a failed Modbus request. Send it again
// (Retry), ignore the error and go on (Ignore), or stop (Abort, also the Esc key and the close
// box). The answer is left in ErrRetry and ErrIgnore; whoever shows the dialog clears both
// first and reads them once it has closed.

#include "ui_Commerr.h"

#include <QDialog>

#include <exception>

class TERRFORM : public QDialog, public Ui::TERRFORM
{
    Q_OBJECT

public:
    explicit TERRFORM(QWidget* AOwner = nullptr);

    void FormCreate(QObject* Sender);
    // Shows the dialog modally until it is answered. Once the program is ending (its main
    // window was closed during a run), Qt's modal loop returns at once; the dialog then closes
    // again, answered with Abort, instead of staying on the screen unanswered.
    int exec() override;

    void RETRYBClick(QObject* Sender);
    void IGNOREClick(QObject* Sender);
    void ABORTBClick(QObject* Sender);

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void ApplyDesign();
    void CenterOnMainForm();
    // The hook for exceptions that escape a handler while the program starts.
    void AppException(QObject* Sender, const std::exception& E);
};

// The one error dialog of the program, created at start-up.
extern TERRFORM* ERRFORM;
// True after Retry, false after Abort.
extern bool ErrRetry;
// True after Ignore.
extern bool ErrIgnore;
