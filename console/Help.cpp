#include "console/Help.h"

#include "console/ProgramInfo.h"
#include "platform/Application.h"
#include "platform/forms/Colors.h"
#include "platform/forms/Fonts.h"
#include "platform/forms/ScreenCenter.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* AOwner) : QDialog(AOwner)
{
    setupUi(this);
    ApplyDesign();
    ConnectHandlers();
    RunCreationHandler(this, [this] { FormCreate(this); });
}

void TAboutBox::ApplyDesign()
{
    Q_INIT_RESOURCE(console);
    setObjectName(QStringLiteral("AboutBox"));
    // A fixed dialog frame: a title and a close box, no minimise or maximise, no resizing.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Closing the main window ends the program even while the box shows.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13));
    SetControlColor(this, clWhite);
    SetControlFontColor(this, clBlack);

    Version->setFont(PixelFont(QStringLiteral("Arial"), 13));
    QFont linkFont = PixelFont(QStringLiteral("Arial"), 13);
    linkFont.setUnderline(true);
    URL->setFont(linkFont);
    URL->SetFontColor(clBlue);
    URL->SetHoverColor(clRed);
    CloseButton->setIcon(QIcon(QStringLiteral(":/console/icons/close.svg")));
    MoveToScreenCenter(this);
}

void TAboutBox::ConnectHandlers()
{
    connect(CloseButton, &QAbstractButton::clicked, this, [this] { CloseButtonClick(CloseButton); });
    // The box loses the focus when another window of the program becomes active. Switching to
    // another program leaves no window of ours active: the box stays, so that the browser that
    // its link opened does not take it away. Only a box that has been active can lose the focus:
    // the Help menu hands the focus back to the main window as it closes, which on a desktop
    // arrives after the box is shown but before the window manager has activated it.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* Active) {
        if (!isVisible() || Active == nullptr)
            return;
        if (Active == windowHandle())
            m_becameActive = true;
        else if (m_becameActive)
            FormDeactivate(this);
    });
}

void TAboutBox::FormCreate(QObject* /*Sender*/)
{
    if (TApplication* application = Application())
        application->OnException = [this](QObject* Sender, const std::exception& E) { AppException(Sender, E); };
    setWindowTitle(QStringLiteral("About Tellvane Pro for Modbus Devices"));
    lblVersionEdition->setText(ProgramVersion);
    URL->setText(WebSiteName);
    URL->SetURL(WebSiteUrl);
    URL->adjustSize();
    Version->setText(QStringLiteral("Version ") + ProgramVersion);
}

void TAboutBox::FormDeactivate(QObject* /*Sender*/)
{
    close();
}

void TAboutBox::CloseButtonClick(QObject* /*Sender*/)
{
    close();
}

void TAboutBox::AppException(QObject* /*Sender*/, const std::exception& E)
{
    // A failure code, not success: whatever started the program must see that it aborted.
    TApplication::ShowErrorAndHalt(
        QStringLiteral("EXCEPTION ERROR: ") + ExceptionMessage(E) + QStringLiteral(" Program Aborted!"), 1);
}

// Every showing starts before the box is active, and asks to make it active: on an X display
// without a window manager nobody else would, and a box that never becomes active could not be
// left by Esc or by clicking the main window. The artwork is drawn when the box is first shown:
// most runs never show it, and drawing it would take a tenth of the program's start-up.
void TAboutBox::showEvent(QShowEvent* Event)
{
    m_becameActive = false;
    activateWindow();
    if (Image1->pixmap().isNull())
        Image1->setPixmap(QIcon(QStringLiteral(":/console/art/about.svg")).pixmap(Image1->size()));
    QDialog::showEvent(Event);
}

// Esc presses the close button, the box's cancel button.
void TAboutBox::keyPressEvent(QKeyEvent* Event)
{
    if (Event->matches(QKeySequence::Cancel)) {
        CloseButton->click();
        return;
    }
    QDialog::keyPressEvent(Event);
}
