// The status bar's notice about log lines that cannot be kept, in the whole program during a
// loop at full pace against the Modbus slave, with the temp folder on a disk that fills up: it
// shows how many lines are lost and why while the loop goes on counting answers, follows further
// losses, and goes when the space is back or when the user closes it; once lines have been kept
// again it comes back with the next loss. No box stops the run. The box at Exit gives the same
// count and reason.

#include "tests/console/ProgramRun.h"

#include "console/Serial.h"
#include "platform/forms/StatusNotice.h"
#include "tests/common/FillableDisk.h"
#include "tests/common/PeerProcesses.h"
#include "tests/update/ModalScript.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLCDNumber>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

constexpr int StuckAfterMs = 90000;
// Long enough for a few repaints of a running loop's displays.
constexpr qint64 SomeRepaintsMs = 1000;

TSerialSetup& Window()
{
    return *SerialSetup;
}

qint32 ValidAnswers()
{
    return Window().CounterValue(Window().CounterValid);
}

bool NoticeShown()
{
    return Window().DroppedLinesNotice->isVisible();
}

bool Dropping()
{
    return Window().m_rvlDataLog.LinesBeingDropped();
}

QString NoteFor(qint64 Lines, const QString& Reason)
{
    return QStringLiteral("%1 older lines of the log could not be kept (%2)").arg(Lines).arg(Reason);
}

// The count that the notice shows; -1 when its text is not the note for Reason.
qint64 ShownCount(const QString& Reason)
{
    const QRegularExpression note(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d+) older lines of the log could not be kept \\(%1\\)")
                                                .arg(QRegularExpression::escape(Reason))));
    const QRegularExpressionMatch match = note.match(Window().DroppedLinesNotice->Text());
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// What ends the notice while the loop runs with the disk full, and whether lines are still being
// dropped once the loop has run on for a while after it.
struct NoticeEnd
{
    const char* Name;
    void (*End)(FillableDisk& Disk);
    bool DroppingAfter;
};

void PrintTo(const NoticeEnd& End, std::ostream* Stream)
{
    *Stream << End.Name;
}

const NoticeEnd NoticeEnds[] = {
    // Lines are kept again: nothing to tell.
    {"SpaceBack", [](FillableDisk& Disk) { Disk.Free(); }, false},
    // The user has read it: it stays closed while the lines go on being dropped.
    {"CloseButton",
     [](FillableDisk&) { QTest::mouseClick(Window().DroppedLinesNotice->CloseButton(), Qt::LeftButton); }, true},
};

class DroppedLinesNoticeTest : public ::testing::TestWithParam<NoticeEnd>, public ProgramRun
{
protected:
    void SetUp() override
    {
        StoreUpdateCheckOff();
        ASSERT_TRUE(m_slave.StartTcp());
    }

    // The window set up for a looping read from the slave, at full pace.
    void PrepareLoop() const
    {
        TSerialSetup& w = Window();
        w.cpcStp1->setCurrentWidget(w.ctsStp1_Ethr);
        w.IpAddr->setText(QStringLiteral("127.0.0.1"));
        w.FixedPort502->setText(QString::number(m_slave.Port()));
        w.Transmit_Delay_Ip->setText(QStringLiteral("0"));
        w.Response_Delay_Ip->setText(QStringLiteral("1000"));
        w.TotalRead->setText(QStringLiteral("10"));
        w.RepeatMessage->setChecked(true);
        // A slow answer on a loaded machine is not what this test is about.
        w.ErrorDialogCheckBox->setChecked(false);
    }

    ModbusSlave m_slave;
};

INSTANTIATE_TEST_SUITE_P(Ends, DroppedLinesNoticeTest, ::testing::ValuesIn(NoticeEnds),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(DroppedLinesNoticeTest, TellsTheLinesLostWhileTheLoopRunsOnUntilItEnds)
{
    const NoticeEnd& end = GetParam();
    FillableDisk disk(QFileInfo(m_folders.TempFolder()).absolutePath());
    const QString reason = disk.Reason();
    qint64 firstCount = -1;
    qint64 droppedAtFirst = 0;
    qint32 validAtNotice = 0;
    qint32 validAtEnd = 0;
    QElapsedTimer sinceEnd;
    bool shownAfter = true;
    bool droppingAfter = !end.DroppingAfter;
    bool finalShown = false;
    QString finalText;
    qint64 finalDropped = 0;

    ModalScript script;
    script
        .Step(
            "the loop counts answers", [] { return ValidAnswers() >= 20; }, [&] { disk.Fill(); })
        .Step("the notice shows", NoticeShown,
              [&] {
                  firstCount = ShownCount(reason);
                  droppedAtFirst = Window().m_rvlDataLog.DroppedLines();
                  validAtNotice = ValidAnswers();
              })
        .Step(
            "its count follows further losses while the loop counts on",
            [&] { return Dropping() && ValidAnswers() > validAtNotice + 150 && ShownCount(reason) > firstCount; },
            [&] {
                end.End(disk);
                validAtEnd = ValidAnswers();
                sinceEnd.start();
            })
        .Step(
            "the notice goes", [] { return !NoticeShown(); }, [] {})
        .Step(
            "the loop runs on for a while",
            [&] { return ValidAnswers() > validAtEnd + 400 && sinceEnd.elapsed() > SomeRepaintsMs; },
            [&] {
                shownAfter = NoticeShown();
                droppingAfter = Dropping();
                disk.Free();
            })
        .Step(
            "lines are kept again and the notice goes", [] { return !Dropping() && !NoticeShown(); },
            [&] { disk.Fill(); })
        .Step("the notice shows again", NoticeShown, [] { Window().Stop1->click(); })
        .Answer("the box at Exit", QMessageBox::Ok);
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [&] {
        ADD_FAILURE() << "stuck at: " << script.Pending().toStdString();
        Window().Stop1->click();
    });

    const int exitCode = RunProgram([&] {
        PrepareLoop();
        script.Start();
        stuck.start(StuckAfterMs);
        Window().Start1->click(); // returns once the run has ended
        stuck.stop();
        finalShown = NoticeShown();
        finalText = Window().DroppedLinesNotice->Text();
        finalDropped = Window().m_rvlDataLog.DroppedLines();
        disk.Free(); // the close saves the log
        Window().CloseButton->trigger();
    });

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(script.Finished()) << script.Pending().toStdString();
    EXPECT_GT(firstCount, 0) << "the notice says how many lines are lost and why (" << reason.toStdString() << ")";
    EXPECT_LE(firstCount, droppedAtFirst);
    EXPECT_FALSE(shownAfter) << "the notice came back without lines kept in between";
    EXPECT_EQ(droppingAfter, end.DroppingAfter);
    // Once the run has ended the notice has the last count, as the box at Exit has it.
    EXPECT_TRUE(finalShown);
    EXPECT_EQ(finalText, NoteFor(finalDropped, reason));
    ASSERT_EQ(script.Messages().size(), 1)
        << "a box came up during the loop: " << script.Messages().join(u'|').toStdString();
    EXPECT_TRUE(script.Messages()[0].contains(NoteFor(finalDropped, reason))) << script.Messages()[0].toStdString();
}

} // namespace
