// The main window: creation, the register cells, destruction.

#include "console/Serial.h"

#include "console/ProgramInfo.h"
#include "platform/Application.h"
#include "platform/forms/PaintThrottle.h"
#include "platform/forms/SaveDialog.h"
#include "platform/forms/TypingLimit.h"
#include "support/VARDRIVE.h"

#include <QLineEdit>
#include <QMenu>

TSerialSetup* SerialSetup = nullptr;

namespace {

// Register cells: 16 to a row, 50 pixels apart, rows 24 pixels apart.
constexpr qint32 CellsPerRow = 16;
constexpr qint32 CellPitchX = 50;
constexpr qint32 CellPitchY = 24;
// While nothing but a running loop changes the window: at most about 3 repaints a second. Each
// repaint of the log, its scroll bars and the counters costs a loop at 5 ms about half a cycle;
// at 5 repaints a second that was still a noticeable share of every cycle.
constexpr qint32 RepaintIntervalMs = 300;

// A register cell made from its templates: the size, state and colours of SizeTemplate, the
// place of PositionTemplate moved to the cell's row and column.
QLineEdit* CreateRegisterCell(QWidget* Sheet, const QLineEdit* SizeTemplate, const QLineEdit* PositionTemplate,
                              qint32 Index, const QString& NamePrefix)
{
    auto* cell = new QLineEdit(Sheet);
    cell->resize(SizeTemplate->size());
    // Font and colours that the template merely inherits come to the cell the same way.
    if (SizeTemplate->testAttribute(Qt::WA_SetFont))
        cell->setFont(SizeTemplate->font());
    if (SizeTemplate->testAttribute(Qt::WA_SetPalette))
        cell->setPalette(SizeTemplate->palette());
    cell->setAutoFillBackground(SizeTemplate->autoFillBackground());
    cell->setEnabled(SizeTemplate->isEnabled());
    SetTypingLimit(cell, TypingLimit(SizeTemplate));
    cell->move(PositionTemplate->x() + CellPitchX * (Index % CellsPerRow),
               PositionTemplate->y() + CellPitchY * (Index / CellsPerRow));
    cell->setObjectName(NamePrefix + QString::number(Index));
    cell->setText(QStringLiteral("0"));
    return cell;
}

} // namespace

TSerialSetup::TSerialSetup(QWidget* AOwner) : QMainWindow(AOwner)
{
    SetDesignFont();
    setupUi(this);
    TypingLimitsFromLayout(this);
    CreateComponents();
    ApplyDesign();
    ConnectHandlers();
    RunCreationHandler(this, [this] { FormCreate(this); });
}

TSerialSetup::~TSerialSetup()
{
    FormDestroy(this);
}

void TSerialSetup::CreateComponents()
{
    Regist = new TReg(this);
    Regist->setObjectName(QStringLiteral("Regist"));
    Regist->SetRoot(rHKEY_CURRENT_USER);
    hlpHelp = new THelp(this);
    hlpHelp->setObjectName(QStringLiteral("hlpHelp"));

    SaveLogFile = new TSaveDialog(this);
    SaveLogFile->setObjectName(QStringLiteral("SaveLogFile"));
    SaveLogFile->Filter = QStringLiteral("RTF File|*.rtf|Text File|*.txt");
    SaveLogFile->DefaultExt = QStringLiteral("rtf");
    SaveLogFile->OverwritePrompt = true;

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("&Copy"));
    N1->setObjectName(QStringLiteral("N1"));
    CommunicationLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(CommunicationLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Position) { PopupMenu1->popup(CommunicationLog->mapToGlobal(Position)); });

    // A menu that no bar shows, kept for its name.
    dxBarSubItem4 = new QMenu(QStringLiteral("New SubItem"), this);
    dxBarSubItem4->setObjectName(QStringLiteral("dxBarSubItem4"));

    CommunicationLog->SetStyle(ConsoleLogStyleSheet());
    // A test run in a loop changes the log and the counters far more often than a screen shows.
    new TPaintThrottle(this, RepaintIntervalMs);
}

void TSerialSetup::FormCreate(QObject* /*Sender*/)
{
    Comm_Port_Open = false;
    if (TApplication* application = Application())
        hlpHelp->SetChmFile(application->HelpFile());
    InitFolders();
    if (TApplication* application = Application())
        application->OnException = [this](QObject* Sender, const std::exception& E) { AppException(Sender, E); };
    setWindowTitle(ProgramTitle);
    BuildRegisterCells();
    Regist->SetPath(RegistryBasePath);
    SaveLogFile->FilterIndex = 0;
    SaveLogFile->Title = QStringLiteral("Save Log File");
    SaveLogFile->InitialDir = MyDocuments_Folder;
    BindModbusEvents();
}

void TSerialSetup::InitFolders()
{
    WINTEMP = GetTempFolder(&m_strTempFolderRefusal);
    if (WINTEMP.endsWith(QLatin1Char('/')))
        WINTEMP.chop(1);
    MyDocuments_Folder = GetMyDocumentsFolder();
}

void TSerialSetup::BuildRegisterCells()
{
    for (qint32 i = 0; i < ReadRegisterCount; ++i) {
        ListReadRegisters[size_t(i)] =
            CreateRegisterCell(ReadRegisters, CopyRegister1, CopyRegisterActive1, i, QStringLiteral("PANEL_RREG"));
        BindCellEvents(ListReadRegisters[size_t(i)]);
    }
    for (qint32 i = 0; i < WriteRegisterCount; ++i) {
        ListWriteRegisters[size_t(i)] =
            CreateRegisterCell(WriteRegisters, CopyRegister2, CopyRegisterActive2, i, QStringLiteral("PANEL_WREG"));
        BindCellEvents(ListWriteRegisters[size_t(i)]);
    }
}

void TSerialSetup::ConnectHandlers()
{
    BindEditEvents();
    BindClick(ResetReadHoldingRegFunc, &TSerialSetup::ResetReadHoldingRegFuncClick);
    BindClick(ResetWriteSingleHoldingRegFunc, &TSerialSetup::ResetWriteSingleHoldingRegFuncClick);
    BindClick(ResetWriteMultipleHoldingRegFunc, &TSerialSetup::ResetWriteMultipleHoldingRegFuncClick);
    BindClick(ErrorCheckBox, &TSerialSetup::ErrorCheckBoxClick);
    BindClick(CopyToLog, &TSerialSetup::CopyToLogClick);
    BindClick(ClearLog2, &TSerialSetup::ClearLogClick);
    BindClick(SaveButton2, &TSerialSetup::SaveButtonClick);
    BindClick(DroppedLinesNotice->CloseButton(), &TSerialSetup::HideDroppedLinesNoticeClick);
    BindTrigger(ClearLog, &TSerialSetup::ClearLogClick);
    BindTrigger(SaveButton, &TSerialSetup::SaveButtonClick);
    BindTrigger(N1, &TSerialSetup::N1Click);
    BindClick(Start1, &TSerialSetup::Start1Click);
    BindClick(Stop1, &TSerialSetup::Stop1Click);
    BindClick(CopyBtn, &TSerialSetup::CopyBtnClick);
    BindClick(btrReset1, &TSerialSetup::btrReset1Click);
    BindClick(btrReset2, &TSerialSetup::btrReset2Click);
    BindClick(btrReset3, &TSerialSetup::btrReset3Click);
    ConnectCommandHandlers();
}

void TSerialSetup::BindClick(QAbstractButton* Button, THandler Handler)
{
    connect(Button, &QAbstractButton::clicked, this, [this, Button, Handler] { (this->*Handler)(Button); });
}

void TSerialSetup::BindTrigger(QAction* Action, THandler Handler)
{
    connect(Action, &QAction::triggered, this, [this, Action, Handler] { (this->*Handler)(Action); });
}

void TSerialSetup::AppException(QObject* /*Sender*/, const std::exception& E)
{
    // Ends the program at once with a failure code: the window's close handling would save
    // settings that were perhaps never loaded over those of the last run.
    TApplication::ShowErrorAndHalt(
        QStringLiteral("EXCEPTION ERROR : ") + ExceptionMessage(E) + QStringLiteral(" Program Aborted!"), 1);
}

void TSerialSetup::FormDestroy(QObject* /*Sender*/)
{
    m_qbmModbus.Close();
    m_rvlDataLog.Uninitialize();
}
