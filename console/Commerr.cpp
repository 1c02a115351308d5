// The error dialog of a failed Modbus request, and the exception hook it puts in place while
// the program starts.

#include "console/Commerr.h"

#include "platform/Application.h"
#include "platform/forms/Colors.h"
#include "platform/forms/Fonts.h"
#include "platform/forms/ScreenCenter.h"

#include <QApplication>
#include <QKeyEvent>

TERRFORM* ERRFORM = nullptr;
bool ErrRetry = false;
bool ErrIgnore = false;

TERRFORM::TERRFORM(QWidget* AOwner) : QDialog(AOwner)
{
    setupUi(this);
    ApplyDesign();
    connect(RetryB, &QPushButton::clicked, this, [this] { RETRYBClick(RetryB); });
    connect(Ignore, &QPushButton::clicked, this, [this] { IGNOREClick(Ignore); });
    connect(AbortB, &QPushButton::clicked, this, [this] { ABORTBClick(AbortB); });
    RunCreationHandler(this, [this] { FormCreate(this); });
}

void TERRFORM::ApplyDesign()
{
    Q_INIT_RESOURCE(Commerr);
    // A dialog frame: a title and a close box, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    SetControlColor(this, clWhite);
    SetControlColor(ERRMES, clWhite);
    SetControlColor(Panel3, clWhite);
    Shape1->SetBrushColor(clRed);
    Shape1->SetPenColor(clRed);
    Label1->setFont(PixelFont(QStringLiteral("Arial"), 16, true));
    SetControlFontColor(Label1, clWhite);
    ErrMes2->setFont(PixelFont(QStringLiteral("Arial"), 13));
    SetControlFontColor(ErrMes2, clBlack);
    RetryB->setIcon(QIcon(QStringLiteral(":/console/icons/retry.svg")));
    Ignore->setIcon(QIcon(QStringLiteral(":/console/icons/ignore.svg")));
    AbortB->setIcon(QIcon(QStringLiteral(":/console/icons/abort.svg")));
    // Enter answers with the button that has the focus, as a dialog's buttons do.
    for (QPushButton* button : {RetryB, Ignore, AbortB})
        button->setAutoDefault(true);
}

void TERRFORM::FormCreate(QObject* /*Sender*/)
{
    if (TApplication* application = Application())
        application->OnException = [this](QObject* Sender, const std::exception& E) { AppException(Sender, E); };
}

void TERRFORM::AppException(QObject* /*Sender*/, const std::exception& E)
{
    // Ends at once with a failure code, before the main window could save anything.
    TApplication::ShowErrorAndHalt(
        QStringLiteral("EXCEPTION ERROR : ") + ExceptionMessage(E) + QStringLiteral(" Program Aborted!"), 1);
}

int TERRFORM::exec()
{
    const int result = QDialog::exec();
    if (isVisible())
        hide();
    return result;
}

void TERRFORM::RETRYBClick(QObject* /*Sender*/)
{
    ErrRetry = true;
    close();
}

void TERRFORM::IGNOREClick(QObject* /*Sender*/)
{
    ErrIgnore = true;
    close();
}

void TERRFORM::ABORTBClick(QObject* /*Sender*/)
{
    ErrRetry = false;
    close();
}

void TERRFORM::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    CenterOnMainForm();
    // Retry comes first in the tab order and holds the focus when the dialog opens.
    RetryB->setFocus(Qt::OtherFocusReason);
}

void TERRFORM::keyPressEvent(QKeyEvent* Event)
{
    // Esc presses Abort, the dialog's cancel button.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        AbortB->click();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TERRFORM::CenterOnMainForm()
{
    QWidget* mainForm = Application() ? Application()->MainForm() : nullptr;
    if (mainForm != nullptr && mainForm->isVisible()) {
        move(mainForm->frameGeometry().center() - rect().center());
        return;
    }
    MoveToScreenCenter(this);
}
