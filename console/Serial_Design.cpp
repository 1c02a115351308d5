// The main window's look beyond what its layout file holds: fonts in pixels, the colour
// numbers of the layout, the icons, the tab sizes and the anchors that let Steps 1 to 3 grow
// with the window.

#include "console/Serial.h"

#include "console/ProgramInfo.h"
#include "platform/forms/Anchors.h"
#include "platform/forms/Colors.h"
#include "platform/forms/Fonts.h"
#include "platform/forms/ScreenCenter.h"

#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

namespace {

constexpr TColor Step1CaptionColor = 16768176;
constexpr TColor Step2CaptionColor = 13166280;
constexpr TColor StepMarkerColor = 8454143;
constexpr TColor ValidCaptionColor = 4755712;
constexpr TColor InactiveReadCellColor = 16641241;
constexpr TColor StatusBarColor = 16709099;
constexpr TColor RawDataFillColor = 16775924;
constexpr TColor FrameColor = 12744960;
constexpr TColor CounterBackColor = clBlack;
// Between the web-site link and a notice beside it in the status bar.
constexpr qint32 StatusBarGap = 20;

void SetPixelSize(QWidget* Control, qint32 Pixels)
{
    QFont font = Control->font();
    font.setPixelSize(Pixels);
    Control->setFont(font);
}

// An edit's background and text colours in one colour group; Normal covers the active and the
// inactive window alike.
void SetEditColors(QLineEdit* Edit, bool Disabled, TColor Color, TColor FontColor)
{
    QPalette colours = Edit->palette();
    const auto set = [&](QPalette::ColorGroup Group) {
        colours.setColor(Group, QPalette::Base, TColorToQColor(Color));
        colours.setColor(Group, QPalette::Text, TColorToQColor(FontColor));
    };
    if (Disabled) {
        set(QPalette::Disabled);
    } else {
        set(QPalette::Active);
        set(QPalette::Inactive);
    }
    Edit->setPalette(colours);
}

void SetCounterColors(QLCDNumber* Counter, TColor SegmentColor)
{
    SetControlColor(Counter, CounterBackColor);
    QPalette colours = Counter->palette();
    colours.setColor(QPalette::WindowText, TColorToQColor(SegmentColor));
    colours.setColor(QPalette::Light, TColorToQColor(SegmentColor));
    colours.setColor(QPalette::Dark, TColorToQColor(SegmentColor));
    Counter->setPalette(colours);
}

} // namespace

void TSerialSetup::ApplyDesign()
{
    Q_INIT_RESOURCE(console);
    setObjectName(QStringLiteral("SerialSetup"));
    ApplyFonts();
    ApplyColors();
    ApplyIcons();
    URL->setText(WebSiteName);
    URL->SetURL(WebSiteUrl);
    URL->SetHoverColor(clRed);
    URL->adjustSize();
    // A site name longer than the design's would reach under the notice: the notice then starts
    // after it and keeps its right edge.
    QRect notice = DroppedLinesNotice->geometry();
    notice.setLeft(std::max(notice.left(), URL->geometry().right() + 1 + StatusBarGap));
    DroppedLinesNotice->setGeometry(notice);
    ApplyAnchors();
    // The line counter changes with every logged line. With its size fixed a new text asks for
    // no layout of its sheet, which has none to do: every control there is placed by anchors.
    LineCounter->setFixedSize(LineCounter->size());
    MoveToScreenCenter(this);
}

void TSerialSetup::SetDesignFont()
{
    // Set before the controls are made, so that they take it when they are created.
    setFont(PixelFont(QStringLiteral("Arial"), 13));
}

void TSerialSetup::ApplyFonts()
{
    BarManagerBar1->setFont(PixelFont(QStringLiteral("Tahoma"), 12));
    BarManagerBar1->setFixedHeight(22);
    for (QWidget* large : {static_cast<QWidget*>(Panel41), static_cast<QWidget*>(Panel5), static_cast<QWidget*>(Panel6),
                           static_cast<QWidget*>(Start1), static_cast<QWidget*>(Stop1)})
        SetPixelSize(large, 16);
    QFont tabs = RegisterDataPanel->tabBar()->font();
    tabs.setBold(true);
    RegisterDataPanel->tabBar()->setFont(tabs);
    cpcStp1->SetTabSize(QSize(150, 25));
    RegisterDataPanel->SetTabSize(QSize(150, 30));
}

void TSerialSetup::ApplyColors()
{
    SetControlColor(this, clWhite);
    SetControlColor(MainPanel, clWhite);
    for (QWidget* sheet : {ctsStp1_Serl, ctsStp1_Ethr, ReadRegisters, WriteRegisters, cxTabSheet2, ctsStp3_Data_Log})
        SetControlColor(sheet, clWhite);

    for (QLabel* marker : {Panel41, Panel5, Panel6}) {
        SetControlColor(marker, StepMarkerColor);
        SetControlFontColor(marker, clBlack);
        marker->setFrameShape(QFrame::Box);
    }
    for (QLabel* caption : cpcStp1->findChildren<QLabel*>())
        SetControlColor(caption, Step1CaptionColor);
    for (QLabel* caption : {lblDevice, lblCommand, lblRegisterCount, lblFunction, lblRegister})
        SetControlColor(caption, Step2CaptionColor);
    for (QRadioButton* command : CommandButtons())
        SetControlColor(command, clWhite);

    const struct
    {
        QLabel* Caption;
        TColor CaptionColor;
        TColor CaptionFontColor;
        QLCDNumber* Counter;
        TColor SegmentColor;
    } counters[] = {{Label43, ValidCaptionColor, clWhite, CounterValid, clLime},
                    {Label44, clRed, clWhite, CounterErr, clRed},
                    {Label16, clYellow, clBlack, CounterTimeOut, clYellow}};
    for (const auto& counter : counters) {
        SetControlColor(counter.Caption, counter.CaptionColor);
        SetControlFontColor(counter.Caption, counter.CaptionFontColor);
        SetCounterColors(counter.Counter, counter.SegmentColor);
    }

    SetEditColors(CopyRegisterActive1, true, clYellow, clBlack);
    SetEditColors(CopyRegister1, true, InactiveReadCellColor, clBlack);
    SetEditColors(CopyRegisterActive2, false, clYellow, clBlack);
    SetEditColors(CopyRegisterActive2, true, clBtnFace, clGrayText);

    for (TShape* frame : {shpStp2, shpStp3})
        frame->SetPenColor(FrameColor);
    Shape10->SetBrushColor(RawDataFillColor);
    Shape10->SetPenColor(FrameColor);
    SetControlColor(Panel2, StatusBarColor);
    Shape9->SetBrushColor(StatusBarColor);
    Shape9->SetPenColor(clGray);
    SetControlFontColor(STATUSPANEL4, clRed);
    SetControlFontColor(DroppedLinesNotice, clRed);
}

void TSerialSetup::ApplyIcons()
{
    const QIcon start(QStringLiteral(":/console/icons/start.svg"));
    const QIcon stop(QStringLiteral(":/console/icons/stop.svg"));
    const QIcon reset(QStringLiteral(":/console/icons/reset.svg"));
    const QIcon save(QStringLiteral(":/console/icons/save.svg"));
    const QIcon clear(QStringLiteral(":/console/icons/clear.svg"));
    Start1->setIcon(start);
    Stop1->setIcon(stop);
    for (QPushButton* large : {Start1, Stop1})
        large->setIconSize(QSize(32, 32));
    for (QToolButton* button :
         {ResetReadHoldingRegFunc, ResetWriteSingleHoldingRegFunc, ResetWriteMultipleHoldingRegFunc})
        button->setIcon(reset);
    SaveButton->setIcon(save);
    SaveButton2->setIcon(save);
    ClearLog->setIcon(clear);
    ClearLog2->setIcon(clear);
    HelpLargeButton1->setIcon(QIcon(QStringLiteral(":/console/icons/help.svg")));
}

void TSerialSetup::ApplyAnchors()
{
    // The anchors keep the distances the controls have at the window's design size, so the
    // containers are given that size first.
    layout()->activate();
    ClientArea->layout()->activate();
    cpcStp1->SizePages();
    RegisterDataPanel->SizePages();

    constexpr TAnchors growsRight = akLeft | akTop | akRight;
    constexpr TAnchors growsDown = akLeft | akTop | akBottom;
    constexpr TAnchors growsBoth = akLeft | akTop | akRight | akBottom;
    constexpr TAnchors keptBottomLeft = akLeft | akBottom;
    constexpr TAnchors keptBottomRight = akRight | akBottom;
    SetAnchors(Panel6, growsDown);
    SetAnchors(cpcStp1, growsRight);
    SetAnchors(pnlStp2, growsRight);
    SetAnchors(shpStp2, growsBoth);
    SetAnchors(pnlStp3, growsBoth);
    SetAnchors(shpStp3, growsBoth);
    SetAnchors(RegisterDataPanel, growsBoth);
    SetAnchors(CommunicationLog, growsBoth);
    for (QWidget* control : {static_cast<QWidget*>(LogHexView), static_cast<QWidget*>(LineCounter),
                             static_cast<QWidget*>(cbClearLogOnStart)})
        SetAnchors(control, keptBottomLeft);
    for (QWidget* control : {ClearLog2, SaveButton2})
        SetAnchors(control, keptBottomRight);
    SetAnchors(Shape9, growsBoth);
    SetAnchors(DroppedLinesNotice, growsRight);
    SetAnchors(STATUSPANEL4, akTop | akRight);
}
