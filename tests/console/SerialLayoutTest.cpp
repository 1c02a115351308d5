// The main window's component tree: names, captions, hints, places, states, the register
// cells, the menus, the log's text styles, and how the window grows.

#include "tests/console/SerialFixture.h"

#include "platform/forms/TypingLimit.h"

#include <QAction>
#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

namespace {

// What a component shows as its caption: a label's or button's text, a tab's title, a menu's
// title, an action's text, or an edit's text.
QString CaptionOf(const QObject* Component)
{
    // The casts are tried in order and the first match wins; QLabel, buttons, QLineEdit and QMenu
    // are all widgets too, so they must come before the plain QWidget branch at the end, which
    // would otherwise treat them as tab pages.
    if (auto* label = qobject_cast<const QLabel*>(Component))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(Component))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(Component))
        return edit->text();
    if (auto* menu = qobject_cast<const QMenu*>(Component))
        return menu->title();
    if (auto* action = qobject_cast<const QAction*>(Component))
        return action->text();
    // Any other widget climbs to its nearest QTabWidget ancestor and stops there. It gets that
    // tab's title if it is one of the tab widget's pages, else an empty string. For example,
    // ComPort finds cpcStp1, where indexOf gives -1, so its caption is empty.
    if (auto* page = qobject_cast<const QWidget*>(Component)) {
        for (QWidget* parent = page->parentWidget(); parent != nullptr; parent = parent->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(parent))
                return tabs->indexOf(const_cast<QWidget*>(page)) >= 0
                           ? tabs->tabText(tabs->indexOf(const_cast<QWidget*>(page)))
                           : QString();
    }
    // An object that none of the casts match, or a widget with no QTabWidget above it such as
    // MainPanel, has an empty caption.
    return QString();
}

// QAction is not a QWidget, so it is tested on its own; for both kinds the hint is the tool tip.
QString HintOf(const QObject* Component)
{
    if (auto* action = qobject_cast<const QAction*>(Component))
        return action->toolTip();
    if (auto* widget = qobject_cast<const QWidget*>(Component))
        return widget->toolTip();
    return QString();
}

// One expected component of the main window, looked up by its object name.
struct ComponentCase
{
    const char* Name;
    // Compared with QObject::inherits, so a subclass of the named class also passes.
    const char* Kind;
    // nullptr skips the caption check, for edits and labels whose text depends on settings or
    // input; an empty string demands an empty caption.
    const char* Caption;
    // Always compared: an empty string means the component must have no tool tip.
    const char* Hint;
    QRect Geometry; // a null rect: the place is not checked
};

// Places are relative to each component's parent widget. Tab pages, menus, actions and the link
// carry a null rect because their placement is not checked here.
const ComponentCase Components[] = {
    {"MainPanel", "QWidget", "", "", QRect(0, 0, 970, 598)},
    {"Panel41", "QLabel", "Step 1", "", QRect(10, 10, 70, 90)},
    {"Panel5", "QLabel", "Step 2", "", QRect(10, 110, 70, 108)},
    {"Panel6", "QLabel", "Step 3", "", QRect(10, 228, 70, 360)},
    {"cpcStp1", "QTabWidget", "", "", QRect(90, 10, 869, 90)},
    {"ctsStp1_Serl", "QWidget", "Serial", "", {}},
    {"ctsStp1_Ethr", "QWidget", "Ethernet", "", {}},
    {"ComPort", "QComboBox", "", "", QRect(10, 26, 95, 21)},
    {"BaudR", "QComboBox", "", "", QRect(115, 26, 95, 21)},
    {"DataFormat", "QComboBox", "", "", QRect(220, 26, 95, 21)},
    {"Parity", "QComboBox", "", "", QRect(325, 26, 95, 21)},
    {"StopBits", "QComboBox", "", "", QRect(430, 26, 95, 21)},
    {"Transmit_Delay", "QLineEdit", nullptr, "", QRect(535, 26, 95, 21)},
    {"Response", "QLineEdit", nullptr, "", QRect(640, 26, 95, 21)},
    {"EchoB", "QCheckBox", "Echoback", "Suppress send message from being received back", QRect(745, 0, 105, 20)},
    {"RTSControl", "QCheckBox", "RTS Control", "Set RTS levels during transmission", QRect(745, 19, 105, 20)},
    {"Reverse_CRC", "QCheckBox", "Reverse CRC", "Reverse bytes in CRC", QRect(745, 38, 105, 20)},
    {"cboModbTcp_Medm", "QComboBox", "", "Communication port selection", QRect(10, 26, 200, 21)},
    {"IpAddr", "QLineEdit", nullptr, "", QRect(220, 26, 200, 21)},
    {"FixedPort502", "QLineEdit", nullptr, "", QRect(430, 26, 95, 21)},
    {"Transmit_Delay_Ip", "QLineEdit", nullptr, "", QRect(535, 26, 95, 21)},
    {"Response_Delay_Ip", "QLineEdit", nullptr, "", QRect(640, 26, 95, 21)},
    {"pnlStp2", "QWidget", "", "", QRect(90, 110, 869, 108)},
    {"shpStp2", "TShape", "", "", QRect(0, 0, 869, 108)},
    {"Address", "QLineEdit", nullptr, "", QRect(10, 26, 95, 21)},
    {"MainReg", "QLineEdit", nullptr, "", QRect(10, 74, 95, 21)},
    {"Serial_Command_R1", "QRadioButton", "Read Holding Register(s)", "", QRect(115, 30, 200, 17)},
    {"Serial_Command_R2", "QRadioButton", "Write Single Holding Register", "", QRect(115, 54, 200, 17)},
    {"Serial_Command_R3", "QRadioButton", "Write Holding Register(s)", "", QRect(115, 78, 200, 17)},
    {"TotalRead", "QLineEdit", nullptr, "Number of holding registers to read", QRect(325, 26, 95, 21)},
    {"TotalWrite", "QLineEdit", nullptr, "Number of holding registers to write", QRect(325, 74, 95, 21)},
    {"ReadMultipleFunction", "QLineEdit", nullptr, "", QRect(430, 26, 60, 21)},
    {"WriteSingleFunction", "QLineEdit", nullptr, "", QRect(430, 50, 60, 21)},
    {"WriteMultipleFunction", "QLineEdit", nullptr, "", QRect(430, 74, 60, 21)},
    {"ResetReadHoldingRegFunc", "QToolButton", "", "Reset to original function code", QRect(500, 26, 25, 24)},
    {"ResetWriteSingleHoldingRegFunc", "QToolButton", "", "Reset to original function code", QRect(500, 50, 25, 24)},
    {"ResetWriteMultipleHoldingRegFunc", "QToolButton", "", "Reset to original function code", QRect(500, 74, 25, 24)},
    {"RepeatMessage", "QCheckBox", "Loop Command", "", QRect(535, 4, 150, 20)},
    {"ErrorCheckBox", "QCheckBox", "Error Checking", "", QRect(535, 23, 150, 20)},
    {"ErrorDialogCheckBox", "QCheckBox", "Show Error Dialog", "", QRect(550, 43, 150, 20)},
    {"pnlStp3", "QWidget", "", "", QRect(90, 228, 869, 360)},
    {"shpStp3", "TShape", "", "", QRect(0, 0, 869, 360)},
    {"Start1", "QPushButton", "Start", "", QRect(10, 21, 88, 44)},
    {"Stop1", "QPushButton", "Stop", "", QRect(108, 21, 88, 44)},
    {"Label43", "QLabel", "Valid Response(s)", "", QRect(207, 16, 211, 21)},
    {"CounterValid", "QLCDNumber", "", "", QRect(207, 37, 116, 28)},
    {"btrReset1", "QPushButton", "Reset", "Reset Counter", QRect(333, 37, 85, 28)},
    {"Label44", "QLabel", "Error Response(s)", "", QRect(428, 16, 211, 21)},
    {"CounterErr", "QLCDNumber", "", "", QRect(428, 37, 116, 28)},
    {"btrReset2", "QPushButton", "Reset", "Reset Counter", QRect(554, 37, 85, 28)},
    {"Label16", "QLabel", "Timeout(s)", "", QRect(649, 16, 211, 21)},
    {"CounterTimeOut", "QLCDNumber", "", "", QRect(649, 37, 116, 28)},
    {"btrReset3", "QPushButton", "Reset", "Reset Counter", QRect(775, 37, 85, 28)},
    {"RegisterDataPanel", "QTabWidget", "", "", QRect(1, 80, 867, 279)},
    {"ReadRegisters", "QWidget", "Read Registers", "", {}},
    {"WriteRegisters", "QWidget", "Write Registers", "", {}},
    {"cxTabSheet2", "QWidget", "Raw Data", "", {}},
    {"ctsStp3_Data_Log", "QWidget", "Data Log", "", {}},
    {"ReadHexView", "QCheckBox", "Hexadecimal", "", QRect(6, 212, 120, 20)},
    {"CopyRegisterActive1", "QLineEdit", "0", "", QRect(61, 10, 50, 24)},
    {"CopyRegister1", "QLineEdit", "0", "", QRect(811, 10, 50, 24)},
    {"CopyBtn", "QPushButton", "Copy Data to Write Registers", "", QRect(435, 208, 231, 26)},
    {"CopyToLog", "QPushButton", "Copy Data to Log", "", QRect(672, 208, 188, 26)},
    {"CopyRegisterActive2", "QLineEdit", "0", "", QRect(61, 10, 50, 24)},
    {"CopyRegister2", "QLineEdit", "0", "", QRect(811, 10, 50, 24)},
    {"Shape10", "TShape", "", "", QRect(6, 10, 856, 227)},
    {"DataInMemo", "QPlainTextEdit", "", "", QRect(16, 36, 836, 82)},
    {"DataOutMemo", "QPlainTextEdit", "", "", QRect(16, 144, 836, 82)},
    {"CommunicationLog", "RichLogView", "", "", QRect(6, 10, 851, 187)},
    {"LogHexView", "QCheckBox", "Hexadecimal", "", QRect(6, 212, 120, 20)},
    {"LineCounter", "QLabel", nullptr, "", QRect(166, 212, 130, 20)},
    {"cbClearLogOnStart", "QCheckBox", "Clear on program start",
     "When checked clears log automatically everytime program is started", QRect(304, 212, 180, 20)},
    {"ClearLog2", "QPushButton", "Clear Log", "", QRect(491, 208, 180, 26)},
    {"SaveButton2", "QPushButton", "Save Log", "", QRect(677, 208, 180, 26)},
    {"Panel2", "QWidget", "", "", QRect(0, 598, 970, 26)}, // below the menu bar's 22 pixels
    {"Shape9", "TShape", "", "", QRect(0, 0, 970, 26)},
    {"URL", "TLink", "www.example.com", "Click here to visit our website", {}},
    {"DroppedLinesNotice", "TStatusNotice", nullptr, "", QRect(140, 4, 640, 19)},
    {"STATUSPANEL4", "QLabel", "", "Click here to update software", QRect(786, 4, 169, 19)},
    {"BarManagerBar1", "QMenuBar", "", "", QRect(0, 0, 970, 22)},
    {"PopupMenu1", "QMenu", "", "", {}},
    {"N1", "QAction", "&Copy", "Copy", {}},
    {"dxBarSubItem4", "QMenu", "New SubItem", "", {}},
    {"Regist", "TReg", "", "", {}},
    {"hlpHelp", "THelp", "", "", {}},
    {"SaveLogFile", "TSaveDialog", "", "", {}},
};

TEST_F(SerialWindowTest, EveryNamedComponentWithItsCaptionHintAndPlace)
{
    // Shown rather than only created, so that geometry and the restored settings are in place
    // before anything is measured.
    TSerialSetup& window = ShownWindow();
    EXPECT_EQ(window.objectName(), QStringLiteral("SerialSetup"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quellmark Tellvane Pro for Modbus Devices"));
    // The height adds up from the rows below: 22 for the menu bar, 598 for MainPanel and 26 for
    // Panel2, giving 646.
    EXPECT_EQ(window.size(), QSize(970, 646));
    for (const ComponentCase& c : Components) {
        SCOPED_TRACE(c.Name);
        // findChild searches the whole tree below the window, so nested controls such as ComPort
        // inside the Serial page are found by name alone.
        QObject* component = window.findChild<QObject*>(QLatin1String(c.Name));
        ASSERT_NE(component, nullptr);
        // The actual class name is printed on failure, so a wrong kind shows what was found
        // instead.
        EXPECT_TRUE(component->inherits(c.Kind)) << component->metaObject()->className();
        if (c.Caption != nullptr) {
            EXPECT_EQ(CaptionOf(component), QString::fromLatin1(c.Caption));
        }
        // The hint is checked for every row, so a tool tip added to a component meant to have none
        // also fails.
        EXPECT_EQ(HintOf(component), QString::fromLatin1(c.Hint));
        // Only rows that give a non-null rect have their geometry compared.
        if (!c.Geometry.isNull()) {
            EXPECT_EQ(qobject_cast<QWidget*>(component)->geometry(), c.Geometry);
        }
    }
}

TEST_F(SerialWindowTest, ListsStatesAndSettingsOfTheControls)
{
    TSerialSetup& window = ShownWindow();
    // Lists a combo box's entries in order.
    const auto items = [](QComboBox* Combo) {
        QStringList texts;
        for (int i = 0; i < Combo->count(); ++i)
            texts << Combo->itemText(i);
        return texts;
    };
    QStringList ports;
    // Com1 to Com20, twenty entries in all.
    for (int i = 1; i <= 20; ++i)
        ports << QStringLiteral("Com%1").arg(i);
    EXPECT_EQ(items(window.ComPort), ports);
    EXPECT_EQ(items(window.BaudR),
              QStringList({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400"}));
    EXPECT_EQ(items(window.DataFormat), QStringList({"7 Bits", "8 Bits"}));
    EXPECT_EQ(items(window.Parity), QStringList({"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(items(window.StopBits), QStringList({"1 Stop Bit", "2 Stop Bits"}));
    EXPECT_EQ(items(window.cboModbTcp_Medm), QStringList({"Modbus TCP", "Modbus over TCP"}));
    // findChildren is recursive, so this covers every combo box in the window, including any not
    // listed above.
    for (QComboBox* combo : window.findChildren<QComboBox*>())
        EXPECT_FALSE(combo->isEditable()) << combo->objectName().toStdString();

    // The typing limits match what the key filter test sees. For example, Address takes 3
    // characters, so typing "1234" shows "123", and Response takes 4, so "123456" shows "1234".
    const struct
    {
        QLineEdit* Edit;
        int MaxLength;
    } lengths[] = {{window.Transmit_Delay, 4},
                   {window.Response, 4},
                   {window.IpAddr, 20},
                   {window.FixedPort502, 5},
                   {window.Transmit_Delay_Ip, 4},
                   {window.Response_Delay_Ip, 4},
                   {window.Address, 3},
                   {window.MainReg, 5},
                   {window.TotalRead, 3},
                   {window.TotalWrite, 3},
                   {window.ReadMultipleFunction, 3},
                   {window.WriteSingleFunction, 3},
                   {window.WriteMultipleFunction, 3},
                   {window.CopyRegisterActive1, 5},
                   {window.CopyRegister1, 5}};
    // The edit's name is printed on failure, so the one with the wrong limit can be found.
    for (const auto& length : lengths)
        EXPECT_EQ(TypingLimit(length.Edit), length.MaxLength) << length.Edit->objectName().toStdString();

    // The templates are invisible; the read templates are disabled, the write templates enabled.
    for (QLineEdit* edit :
         {window.CopyRegisterActive1, window.CopyRegister1, window.CopyRegisterActive2, window.CopyRegister2})
        EXPECT_FALSE(edit->isVisibleTo(&window)) << edit->objectName().toStdString();
    // The read template is disabled and the write template enabled, matching the read cells that
    // show values and the write cells that take input.
    EXPECT_FALSE(window.CopyRegister1->isEnabled());
    EXPECT_TRUE(window.CopyRegister2->isEnabled());
    EXPECT_TRUE(window.Start1->isEnabled());
    EXPECT_TRUE(window.Stop1->isEnabled());
    // Checked right after showing, so a saved state cannot leave either panel visible at start.
    EXPECT_FALSE(window.STATUSPANEL4->isVisible()) << "shown only while an update is available";
    EXPECT_FALSE(window.DroppedLinesNotice->isVisible()) << "shown only while log lines are being dropped";

    // Each counter shows seven flat digits and starts at zero in the fresh settings store of the
    // fixture.
    for (QLCDNumber* counter : {window.CounterValid, window.CounterErr, window.CounterTimeOut}) {
        EXPECT_EQ(counter->digitCount(), 7);
        EXPECT_EQ(counter->segmentStyle(), QLCDNumber::Flat);
        EXPECT_EQ(counter->intValue(), 0);
    }
    // Each counter's digit colour is checked on its own, so swapping two of them fails.
    EXPECT_EQ(window.CounterValid->palette().color(QPalette::WindowText), QColor(Qt::green));
    EXPECT_EQ(window.CounterErr->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(window.CounterTimeOut->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_EQ(window.Panel41->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x80));
    // Only the first tab of each tab widget is measured.
    EXPECT_EQ(window.cpcStp1->tabBar()->tabRect(0).size(), QSize(150, 25));
    EXPECT_EQ(window.RegisterDataPanel->tabBar()->tabRect(0).size(), QSize(150, 30));
    EXPECT_EQ(window.URL->URL(), QStringLiteral("https://www.example.com/"));
}

// Uses Window() without showing it, so the cells must exist from the moment the window is built.
TEST_F(SerialWindowTest, RegisterCellsFromTheirTemplates)
{
    TSerialSetup& window = Window();
    // The cell must be reachable both through the list and by name, and sit directly on its sheet.
    const auto check = [&](QLineEdit* Cell, const QString& Name, int Index, QWidget* Sheet, bool Enabled) {
        SCOPED_TRACE(Name.toStdString());
        ASSERT_NE(Cell, nullptr);
        EXPECT_EQ(Cell->objectName(), Name);
        EXPECT_EQ(window.findChild<QLineEdit*>(Name), Cell);
        EXPECT_EQ(Cell->parentWidget(), Sheet);
        // Sixteen cells per row, each 50 wide and 24 high, starting at (61, 10). For index 124:
        // 124 % 16 = 12 and 124 / 16 = 7, giving x = 61 + 600 = 661 and y = 10 + 168 = 178.
        EXPECT_EQ(Cell->geometry(), QRect(61 + 50 * (Index % 16), 10 + 24 * (Index / 16), 50, 24));
        EXPECT_EQ(Cell->isEnabled(), Enabled);
        EXPECT_EQ(TypingLimit(Cell), 5);
        EXPECT_EQ(Cell->text(), QStringLiteral("0"));
    };
    // 125 read cells, PANEL_RREG0 to PANEL_RREG124, all disabled because they only display values.
    for (int i = 0; i < 125; ++i)
        check(window.ListReadRegisters[size_t(i)], QStringLiteral("PANEL_RREG%1").arg(i), i, window.ReadRegisters,
              false);
    // 123 write cells, PANEL_WREG0 to PANEL_WREG122, all enabled for input.
    for (int i = 0; i < 123; ++i)
        check(window.ListWriteRegisters[size_t(i)], QStringLiteral("PANEL_WREG%1").arg(i), i, window.WriteRegisters,
              true);
    // The last read cell, index 124, is in row 7 and column 12, so it sits at (661, 178).
    EXPECT_EQ(window.ListReadRegisters[124]->pos(), QPoint(661, 178));
    // The last write cell, index 122, is in row 7 and column 10, so it sits at 61 + 500 = 561 on
    // the same row as 124.
    EXPECT_EQ(window.ListWriteRegisters[122]->pos(), QPoint(561, 178));
    // One past each list's end must not exist, so the counts are exact.
    EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("PANEL_RREG125")), nullptr);
    EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("PANEL_WREG123")), nullptr);
}

TEST_F(SerialWindowTest, MenuBarWithItsItemsHintsAndF1)
{
    TSerialSetup& window = ShownWindow();
    QStringList menus;
    // Every action of the menu bar is expected to carry a menu; each is written as menu name =
    // caption.
    for (QAction* action : window.BarManagerBar1->actions())
        menus << action->menu()->objectName() + QLatin1Char('=') + action->text();
    EXPECT_EQ(menus,
              QStringList({"dxBarSubItem1=&File", "dxBarSubItem2=&Edit", "dxBarSubItem3=&View", "siHelp=&Help"}));

    // A separator is written as "-", so the places of the separators are checked along with the
    // items.
    const auto items = [](QMenu* Menu) {
        QStringList texts;
        for (QAction* action : Menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-")
                                            : action->objectName() + QLatin1Char('=') + action->text() +
                                                  QLatin1Char('|') + action->toolTip());
        return texts;
    };
    EXPECT_EQ(
        items(window.dxBarSubItem1),
        QStringList({"SaveButton=&Save Log|Save Log", "-",
                     "AutoUpdateSettings1=&Auto Update Settings|Auto Update Settings", "-", "CloseButton=E&xit|Exit"}));
    EXPECT_EQ(items(window.dxBarSubItem2), QStringList({"ClearLog=Clear Log|Clear Log"}));
    EXPECT_EQ(items(window.dxBarSubItem3),
              QStringList({"dxBarButton1=Read Registers|Read Registers", "dxBarButton2=Write Registers|Write Registers",
                           "dxBarButton4=Raw Data|Raw Data", "dxBarButton3=Data Log|Data Log"}));
    EXPECT_EQ(items(window.siHelp),
              QStringList({"HelpLargeButton1=Help|Help", "-", "btnHomePage=Visit us on the web|Visit us on the web",
                           "CheckforUpdate=Check for update...|Check for update", "-", "btnAboutUs=About|About"}));
    // F1 opens the help through the Help item's shortcut.
    EXPECT_EQ(window.HelpLargeButton1->shortcut(), QKeySequence(Qt::Key_F1));
    // This submenu exists but must stay empty.
    EXPECT_TRUE(window.dxBarSubItem4->actions().isEmpty());
    // The popup menu holds only the Copy action.
    EXPECT_EQ(window.PopupMenu1->actions(), QList<QAction*>({window.N1}));
}

TEST_F(SerialWindowTest, LogViewHasTheFifteenTextStylesInTheirOrder)
{
    // Read without showing the window: the style sheet is set up when the log view is built.
    const RichLogStyleSheet& sheet = Window().CommunicationLog->Style();
    QStringList names;
    for (const RichTextStyle& style : sheet.TextStyles)
        names << style.StyleName;
    // Compared as one list, so a renamed, missing, extra or reordered style fails.
    EXPECT_EQ(names, QStringList({"Normal text", "Heading", "Subheading", "Keywords", "Jump 1", "Jump 2", "Hyperlink",
                                  "Category", "Note", "Gray Normal", "CourierBlack", "CourierBlue", "CourierRed",
                                  "Timeout", "Register"}));
    EXPECT_EQ(sheet.ParaStyles.size(), 2);
    EXPECT_EQ(sheet.DefTabWidth, 200);
}

TEST_F(SerialWindowTest, StepsGrowWithTheWindowAndTheStatusPanelKeepsToTheRight)
{
    TSerialSetup& window = ShownWindow();
    // Brings the Data Log page to the front, so that the log view and the buttons below it belong
    // to the page in view while the window grows.
    window.RegisterDataPanel->setCurrentWidget(window.ctsStp3_Data_Log);
    const QSize growth(230, 154);
    // The window grows by 230 in width and 154 in height; processEvents lets the resize and layout
    // work run before the geometries are read.
    window.resize(window.size() + growth);
    QCoreApplication::processEvents();

    // Controls anchored to the right or bottom gain dx or dy in position or size; the rest must
    // keep their design rect.
    const int dx = growth.width();
    const int dy = growth.height();
    const struct
    {
        QWidget* Control;
        QRect Expected;
    } cases[] = {
        {window.Panel41, QRect(10, 10, 70, 90)},
        {window.Panel6, QRect(10, 228, 70, 360 + dy)},
        {window.cpcStp1, QRect(90, 10, 869 + dx, 90)},
        {window.pnlStp2, QRect(90, 110, 869 + dx, 108)},
        {window.shpStp2, QRect(0, 0, 869 + dx, 108)},
        {window.pnlStp3, QRect(90, 228, 869 + dx, 360 + dy)},
        {window.Start1, QRect(10, 21, 88, 44)},
        {window.RegisterDataPanel, QRect(1, 80, 867 + dx, 279 + dy)},
        {window.CommunicationLog, QRect(6, 10, 851 + dx, 187 + dy)},
        {window.LogHexView, QRect(6, 212 + dy, 120, 20)},
        {window.LineCounter, QRect(166, 212 + dy, 130, 20)},
        {window.cbClearLogOnStart, QRect(304, 212 + dy, 180, 20)},
        {window.ClearLog2, QRect(491 + dx, 208 + dy, 180, 26)},
        {window.SaveButton2, QRect(677 + dx, 208 + dy, 180, 26)},
        {window.Panel2, QRect(0, 598 + dy, 970 + dx, 26)},
        {window.DroppedLinesNotice, QRect(140, 4, 640 + dx, 19)},
        {window.STATUSPANEL4, QRect(786 + dx, 4, 169, 19)},
        {window.URL, QRect(8, 6, window.URL->width(), window.URL->height())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Control->geometry(), c.Expected) << c.Control->objectName().toStdString();
}

// The notice about dropped log lines lies between the web-site link and "Update Available", at
// the window's design size and when the window is made wider or narrower: a text that does not
// fit is cut, never drawn over its neighbours.
TEST_F(SerialWindowTest, DroppedLinesNoticeStaysBetweenTheLinkAndTheUpdatePanel)
{
    // Uses the longest count a qint32 can hold, together with a reason, to give the widest notice
    // text the window has to fit.
    TSerialSetup& window = ShownWindow();
    TStatusNotice* notice = window.DroppedLinesNotice;
    // The update panel is shown on purpose, so that the notice has to fit between two visible
    // neighbours.
    window.STATUSPANEL4->show();
    notice->SetText(QStringLiteral("2147483647 older lines of the log could not be kept (No space left on device)"));
    notice->show();
    const struct
    {
        int Width;
        bool Whole;
    } widths[] = {{970, true}, {1300, true}, {760, false}};
    for (const auto& width : widths) {
        SCOPED_TRACE(width.Width);
        // Only the width changes; the height stays at the design value of 646.
        window.resize(width.Width, 646);
        QCoreApplication::processEvents();
        // What the notice draws: its text and its close button.
        QRect drawn;
        // The notice's child widgets have geometry in the notice's own coordinates; moving them by
        // the notice's position puts them in the parent's coordinates, where the link and the
        // update panel are measured.
        for (const QWidget* part : notice->findChildren<QWidget*>())
            drawn |= part->geometry().translated(notice->pos());
        // Strict comparisons: touching the link's last pixel or the update panel's first pixel
        // counts as overlap.
        EXPECT_GT(drawn.left(), window.URL->geometry().right());
        EXPECT_LT(drawn.right(), window.STATUSPANEL4->geometry().left());
        // The drawn area must also stay within the status bar's own rect.
        EXPECT_TRUE(window.Panel2->rect().contains(drawn));
        // The shown text equals the full text exactly when nothing was cut, so at 760 the two must
        // differ.
        EXPECT_EQ(notice->ShownText() == notice->Text(), width.Whole) << notice->ShownText().toStdString();
    }
}

} // namespace
