#pragma once

// The console's main window. Step 1 chooses the connection, Step 2 the request, Step 3 runs it
// and shows the counters, the register cells, the raw frames and the communication log. The
// window owns the Modbus master and the log, builds the register cells when it is created and
// keeps every choice of the user in the settings store between runs.
//
// One header for the window; its handlers live in one source file per subject:
//   Serial.cpp            creation, register cells, destruction
//   Serial_Design.cpp     the look the layout file cannot hold: colours, fonts, icons, anchors
//   Serial_Settings.cpp   the settings tables, their accessors, loading and saving
//   Serial_Log.cpp        every line of the communication log and the log commands
//   Serial_Edits.cpp      normalising the number edits on exit and on paste, key filters
//   Serial_Cells.cpp      the register counts and the colours of the cells
//   Serial_StartClose.cpp showing and closing the window
//   Serial_TestRun.cpp    Start and Stop: the test run over the chosen connection
//   Serial_Events.cpp     the Modbus master's events, the counters, the register and frame displays
//   Serial_Commands.cpp   the commands of the menus, the status bar and the command buttons

#include "console/QmsRichViewLog.h"
#include "modbus/QmsModbus.h"
#include "support/uHelp.h"
#include "support/uReg.h"

#include "ui_Serial.h"

#include <QHash>
#include <QMainWindow>

#include <array>
#include <exception>
#include <optional>
#include <vector>

class QLCDNumber;
class QLineEdit;
class TSaveDialog;

// "On" when Flag is set, else "Off".
QString OnOffText(bool Flag);
// The date and time of the log's start, end and clear lines, in the user's locale.
QString DateTimeText();

// The text styles of the log's style sheet that the log lines are written in.
constexpr qint32 GrayNormalStyle = 9;
constexpr qint32 CourierBlackStyle = 10;
constexpr qint32 CourierBlueStyle = 11;
constexpr qint32 CourierRedStyle = 12;

// Rows of the settings tables, by their value names.
enum TSerialBoolSetting : quint8
{
    sbsERRORCHECK,
    sbsERRORDIALOG,
    sbsCRC,
    sbsLOGHEX,
    sbsREPEAT,
    sbsREADHEX,
    sbsECHOBACK,
    sbsRTS,
};

enum TSerialIntSetting : quint8
{
    sisCMD,
    sisREGWRITE_DATA,
    sisADDRESS,
    sisREGISTER1,
    sisRECEIVE_CHAR,
    sisSEND_CHAR,
    sisSEND_CHAR2,
    sisMEDIUM,
    sisREAD_TOTAL,
    sisWRITE_TOTAL,
    sisBAUDRATE,
    sisDATABITS,
    sisPARITY,
    sisPORT,
    sisTRANSMISSION_DELAY,
    sisRESPONSE_DELAY,
    sisSTOPBITS,
    sisModbusTcp_Medium,
    sisModbusTcp_Port,
    sisTRANSMISSION_DELAY2,
    sisRESPONSE_DELAY2,
};

enum TSerialStrSetting : quint8
{
    sssModbusTcp_Host,
};

class TSerialSetup : public QMainWindow, public Ui::TSerialSetup
{
    Q_OBJECT

public:
    // ---- Creation and destruction (Serial.cpp) ----------------------------------------------
    explicit TSerialSetup(QWidget* AOwner = nullptr);
    ~TSerialSetup() override;

    static constexpr qint32 ReadRegisterCount = 125;
    static constexpr qint32 WriteRegisterCount = 123;

    bool boolAbortScan = false;
    bool Comm_Port_Open = false;
    std::array<QLineEdit*, ReadRegisterCount> ListReadRegisters{};
    std::array<QLineEdit*, WriteRegisterCount> ListWriteRegisters{};
    TQmsModbus m_qbmModbus{};
    TQmsRichViewLog m_rvlDataLog{};
    QString MyDocuments_Folder;
    quint8 READ_TOTAL = 0;
    QString WINTEMP;
    quint8 WRITE_TOTAL = 0;

    // The components without a window of their own.
    TReg* Regist = nullptr;
    THelp* hlpHelp = nullptr;
    TSaveDialog* SaveLogFile = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;
    QMenu* dxBarSubItem4 = nullptr;

    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // ---- Settings (Serial_Settings.cpp) -----------------------------------------------------
    static const std::array<TKeyValueSettings_Boolean, 8> SerialBoolSettings;
    static const std::array<TKeyValueSettings_Integer, 21> SerialIntSettings;
    static const std::array<TKeyValueSettings_String, 1> SerialStrSettings;

    void ResetReadHoldingRegFuncClick(QObject* Sender);
    void ResetWriteSingleHoldingRegFuncClick(QObject* Sender);
    void ResetWriteMultipleHoldingRegFuncClick(QObject* Sender);

    // ---- Communication log (Serial_Log.cpp) -------------------------------------------------
    void LogPlainLine(const QString& Text, qint32 StyleNo);
    void LogLine(const QString& Text, qint32 StyleNo, bool WithTimeStamp);
    void LogTimedLine(const QString& Text, qint32 StyleNo);
    void LogPortSetup();
    void LogReadRequest(quint16 Register, bool Log);
    void LogWriteMultipleRequest(quint16 Register, bool Log);
    void LogWriteSingleRequest(quint16 Register, bool Log);
    void UpdateLineCounter();
    bool LoadLogRtf(const QString& FileName);
    bool SaveLogRtf(const QString& FileName);
    bool SaveLogText(const QString& FileName);
    // Tells the user that the log could not be saved to FileName, and why.
    void WarnLogNotSaved(const QString& FileName);
    // Tells the user that the log saved to FileName misses the lines that could not be kept.
    void WarnLogSavedWithGaps(const QString& FileName);

    void ClearLogClick(QObject* Sender);
    void CopyToLogClick(QObject* Sender);
    void N1Click(QObject* Sender);
    void SaveButtonClick(QObject* Sender);
    // The close button of the status bar's notice about dropped lines.
    void HideDroppedLinesNoticeClick(QObject* Sender);

    // ---- Edits and key filters (Serial_Edits.cpp) -------------------------------------------
    void AddressExit(QObject* Sender);
    void MainRegExit(QObject* Sender);
    void ReadMultipleFunctionExit(QObject* Sender);
    void WriteSingleFunctionExit(QObject* Sender);
    void WriteMultipleFunctionExit(QObject* Sender);
    void Transmit_DelayExit(QObject* Sender);
    void ResponseExit(QObject* Sender);
    void FixedPort502Exit(QObject* Sender);
    void Transmit_Delay_IpExit(QObject* Sender);
    void Response_Delay_IpExit(QObject* Sender);
    void DataValueExit(QObject* Sender);
    void IpAddrExit(QObject* Sender);

    void HexKeyPress(QObject* Sender, QChar& Key);
    void IpAddrKeyPress(QObject* Sender, QChar& Key);
    void AddressKeyPress(QObject* Sender, QChar& Key);

    void ErrorCheckBoxClick(QObject* Sender);

    // ---- Register counts and cell colours (Serial_Cells.cpp) -------------------------------
    void TotalReadExit(QObject* Sender);
    void TotalWriteExit(QObject* Sender);

    // ---- Showing and closing (Serial_StartClose.cpp) ----------------------------------------
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender);
    // The start-up update check, which runs once the window has first been painted, has ended.
    bool StartUpCheckDone() const { return m_blnStartUpCheckDone; }

    // ---- Test run (Serial_TestRun.cpp) ------------------------------------------------------
    void Start1Click(QObject* Sender);
    void Stop1Click(QObject* Sender);
    void OpenPort();
    bool ClosePort();

    // ---- Modbus events, counters and register cells (Serial_Events.cpp) ---------------------
    void ModbusError(TQmsModbus_CheckResponseError Error, const QString& Description, bool AllowIgnore,
                     TQmsModbus_ErrorEventAction& Action);
    void ModbusSend(const TQmsBuffer& Request);
    void ModbusReceive(const TQmsBuffer& Response);
    void ShowRawData(const TQmsBuffer& Frame, bool Sent);
    void ShowReadValues(const std::vector<quint16>& Values, quint8 Count);
    void ShowReadError(quint8 Count);
    void IncCounter(QLCDNumber* Counter);
    // What a counter counts; during a run its display catches up when the window repaints.
    qint32 CounterValue(const QLCDNumber* Counter) const;
    void ResetCounter(QLCDNumber* Counter);
    void CopyBtnClick(QObject* Sender);
    void btrReset1Click(QObject* Sender);
    void btrReset2Click(QObject* Sender);
    void btrReset3Click(QObject* Sender);

    // ---- Menu commands and help (Serial_Commands.cpp) ---------------------------------------
    void dxBarButton1Click(QObject* Sender);
    void dxBarButton2Click(QObject* Sender);
    void dxBarButton3Click(QObject* Sender);
    void dxBarButton4Click(QObject* Sender);
    void Serial_Command_R1Click(QObject* Sender);
    void Serial_Command_R2Click(QObject* Sender);
    void Serial_Command_R3Click(QObject* Sender);
    void HelpClick(QObject* Sender);
    void GetHelp(const QString& HelpStr);
    void btnHomePageClick(QObject* Sender);
    void CheckforUpdateClick(QObject* Sender);
    void AutoUpdateSettings1Click(QObject* Sender);
    void btnAboutUsClick(QObject* Sender);
    void CloseButtonClick(QObject* Sender);

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    using THandler = void (TSerialSetup::*)(QObject*);

    // ---- Creation and destruction -----------------------------------------------------------
    void InitFolders();
    void CreateComponents();
    void BuildRegisterCells();
    void ConnectHandlers();
    // Binds a handler to a button's click or a menu item's choice; the control is the Sender.
    void BindClick(QAbstractButton* Button, THandler Handler);
    void BindTrigger(QAction* Action, THandler Handler);
    // The hook for exceptions that escape a handler while the program starts.
    void AppException(QObject* Sender, const std::exception& E);

    // ---- Design (Serial_Design.cpp) ---------------------------------------------------------
    void SetDesignFont();
    void ApplyDesign();
    void ApplyFonts();
    void ApplyColors();
    void ApplyIcons();
    void ApplyAnchors();

    // ---- Settings ---------------------------------------------------------------------------
    bool ReadBoolSetting(TSerialBoolSetting Row);
    qint32 ReadIntSetting(TSerialIntSetting Row);
    QString ReadIntSettingText(TSerialIntSetting Row, const QString& Suffix);
    QString ReadStrSetting(TSerialStrSetting Row);
    void WriteBoolSetting(TSerialBoolSetting Row, bool Value);
    void WriteIntSetting(TSerialIntSetting Row, qint32 Value);
    void WriteIntSettingText(TSerialIntSetting Row, const QString& Text, const QString& Suffix);
    void WriteStrSetting(TSerialStrSetting Row, const QString& Text);
    qint32 GetEditValue(QLineEdit* Edit, TSerialIntSetting Row) const;
    void FormatEditSetting(QLineEdit* Edit, TSerialIntSetting Row);
    // A number pasted into Edit replaces its whole text, in the form that leaving the edit writes.
    void SetNumberPasteRule(QLineEdit* Edit, TSerialIntSetting Row);
    bool LoadSettings();
    bool SaveSettings();
    QList<QRadioButton*> CommandButtons() const;

    // ---- Communication log ------------------------------------------------------------------
    // After every added line: the line counter, the status bar's notice about dropped lines, and
    // the one line that tells the user when older lines begin to be dropped.
    void LogLineAdded();
    // A warning in a message box, or on standard error while the program ends with nobody to
    // answer a box (Unwatched).
    void Warn(const QString& Text);
    // How many lines could not be kept and why, for a warning; empty when none were dropped.
    QString DroppedLinesNote() const;
    bool m_blnDropsReported = false;
    // The status bar's notice, shown while lines are being dropped: how many are lost so far and
    // why. It follows the log at the run's display pace, and goes once lines are kept again or
    // the log starts afresh. Closed by the user, it stays closed until then.
    void UpdateDroppedLinesNotice();
    void ShowDroppedLinesNotice();
    // The count the notice is to show; 0 while it is to be hidden.
    qint64 DroppedLinesNoticeCount() const;
    qint64 m_intDroppedNoticeCount = 0; // the count shown; 0 while hidden
    bool m_blnDroppedNoticeClosed = false;

    // ---- Showing and closing -----------------------------------------------------------------
    QString TempFile(const QString& Name) const;
    void InitializeUpdate();
    // What the user is to see once the window is on the screen: the warning about a refused temp
    // folder, then the start-up update check.
    void AfterFirstPaint();
    void WarnTempFolderRefused();
    void RunStartUpUpdateCheck();
    // Which folder was refused as the temp folder, and why; empty when there is one.
    QString m_strTempFolderRefusal;
    // Warns of what the close could not keep of the log saved to SavedLog (empty without a temp
    // folder) and whether the save succeeded; true when the log was saved whole.
    bool WarnLogNotWhole(const QString& SavedLog, bool Saved);
    // Whether the program ends on a signal (a logout, kill, a closed terminal), when nobody may be
    // at the screen to answer a message box.
    bool Unwatched() const;

    // ---- Menu commands ----------------------------------------------------------------------
    void ConnectCommandHandlers();
    void ConnectUpdateRestart();
    void CloseIfRestartingForUpdate();

    // ---- Edits ------------------------------------------------------------------------------
    void BindEditEvents();
    void BindCellEvents(QLineEdit* Cell);

    // ---- Register cells ---------------------------------------------------------------------
    void ColorReadCells();
    void ColorWriteCells();

    // ---- Test run and Modbus events ---------------------------------------------------------
    enum TRunCommand : quint8
    {
        rcReadRegisters,
        rcWriteSingleRegister,
        rcWriteRegisters,
    };
    // What a run sends: Step 2 and the write cells as they were when Start was pressed.
    struct TRunRequest
    {
        quint8 DeviceAddress = 0;
        quint16 FirstRegister = 0;
        quint8 ReadFunction = 0;
        quint8 WriteMultipleFunction = 0;
        quint8 WriteSingleFunction = 0;
        std::vector<quint16> WriteValues;
        TRunCommand Command = rcReadRegisters;
        std::vector<quint16> Registers; // the values read, or the values to write several
        TQmsModbus_RequestSettings Settings;
    };
    TRunRequest ReadRunRequest() const;
    void ReadWriteValues(TRunRequest& Run) const;
    void RunCycles(TRunRequest& Run);
    void PrepareCommand(TRunRequest& Run) const;
    void RunCycle(TRunRequest& Run);
    void EnableControls(bool Enable);
    void FillEthernetSettings(TQmsModbus_Settings& Settings) const;
    void FillSerialSettings(TQmsModbus_Settings& Settings) const;
    bool IsEthernetPageActive() const;
    QString CycleLine(const TRunRequest& Run) const;
    void BindModbusEvents();

    // What the read cells show since ShowReadValues last filled them; cleared by anything else
    // that paints or colours them. A loop reads the same values many times a second, and then
    // no cell needs to be looked at.
    struct TShownReadValues
    {
        std::vector<quint16> Values;
        qint32 Count = 0;
        bool Hex = false;
        QRgb Active = 0;
        QRgb Inactive = 0;
        bool operator==(const TShownReadValues&) const = default;
    };
    std::optional<TShownReadValues> m_shownReadValues;

    // While a run is in progress the frame memos, the line counter and the three counters take
    // their newest text when the window repaints, before an error dialog and when the run ends,
    // not with every request: a loop changes them far more often than the window is painted,
    // and every change of a memo lays its text out anew.
    void HoldDisplays(bool Hold);
    void ShowHeldDisplays();
    // True while displays are held: the caller keeps the new content for ShowHeldDisplays, and
    // Display is asked for a repaint unless content was already waiting for one. False: the
    // caller shows it at once.
    bool HoldsDisplay(QWidget* Display, bool AlreadyWaiting);
    // The newest line of a frame memo: at once, or held while a run is in progress.
    void ShowFrameLine(bool Sent, const QString& Line);
    void ShowLineCount();
    bool m_displaysHeld = false;
    std::optional<QString> m_heldSentFrame;
    std::optional<QString> m_heldReceivedFrame;
    bool m_lineCountHeld = false;
    bool m_droppedNoticeHeld = false;
    QHash<const QLCDNumber*, qint32> m_heldCounts;

    bool m_blnShown = false;
    bool m_blnStartUpCheckDone = false;
    // The update component has started the new version: the program is to end.
    bool m_blnRestartingForUpdate = false;
};

// The main window, created once when the program starts.
extern TSerialSetup* SerialSetup;
