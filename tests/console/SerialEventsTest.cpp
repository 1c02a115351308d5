// The handlers of the master's events with results that the test slave cannot produce, and
// the byte forms of the raw frames.

#include "tests/console/TestRunFixture.h"

#include <QElapsedTimer>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class EventsTest : public ::testing::Test, public TestRunFixture
{};

TEST_F(EventsTest, TheErrorEventCountsLogsAndAsksInTheUsersWords)
{
    const struct
    {
        TQmsModbus_CheckResponseError Error;
        QString DialogText;
        bool Timeout;
    } errors[] = {
        {qmeGatewayTargetDeviceFailedToRespond_Transient, "Device failed to respond.", false},
        {qmeRtu_SlaveAddress_Fatal, "Incorrect Device address in response.", false},
        {qmeSlaveDeviceFailure_Fatal, "Device failure.", false},
        {qmeSlaveDeviceBusy_Transient, "Device busy.", false},
        {qmeTcp_Length_Fatal, "Incorrect length in response.", false},
        {qmeReceiveResponse_Transient, "No response received.", true},
    };
    for (const auto& error : errors) {
        SCOPED_TRACE(error.DialogText.toStdString());
        W().btrReset2->click();
        W().btrReset3->click();
        bool ignoreEnabled = true;
        m_dialogs.Queue([&ignoreEnabled](QWidget* Dialog) {
            ignoreEnabled = ERRFORM->Ignore->isEnabled();
            ClickButton(QStringLiteral("Ignore"))(Dialog); // disabled: no answer
            ClickButton(QStringLiteral("RetryB"))(Dialog);
        });
        TQmsModbus_ErrorEventAction action = meaAbort;
        const QString description = CheckResponseErrorText(error.Error);
        W().ModbusError(error.Error, description, false, action);

        EXPECT_EQ(m_dialogs.Texts().last(), error.DialogText);
        EXPECT_FALSE(ignoreEnabled);
        EXPECT_EQ(action, meaRetry);
        // The log keeps the master's own words.
        EXPECT_EQ(Log().last(), QStringLiteral("Error > ") + description);
        EXPECT_EQ(Value(W().CounterTimeOut), error.Timeout ? 1 : 0);
        EXPECT_EQ(Value(W().CounterErr), error.Timeout ? 0 : 1);
    }
    EXPECT_EQ(m_dialogs.Unexpected(), 0);
}

TEST_F(EventsTest, FramesShowEachByteInTheFormOfItsHexadecimalBox)
{
    const TQmsBuffer frame = QByteArray::fromHex("1a80ff00");
    const struct
    {
        bool ReadHex;
        bool LogHex;
        QString Memo;
        QString Logged;
    } forms[] = {
        {true, true, "[1Ah] [80h] [FFh] [00h] ", "[1Ah] [80h] [FFh] [00h] "},
        {false, true, "[026d] [128d] [255d] [000d] ", "[1Ah] [80h] [FFh] [00h] "},
        {true, false, "[1Ah] [80h] [FFh] [00h] ", "[026d] [128d] [255d] [000d] "},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.Memo.toStdString());
        W().ReadHexView->setChecked(form.ReadHex);
        W().LogHexView->setChecked(form.LogHex);
        W().ModbusSend(frame);
        W().ModbusReceive(frame);
        EXPECT_EQ(W().DataInMemo->toPlainText(), form.Memo);
        EXPECT_EQ(W().DataOutMemo->toPlainText(), form.Memo);
        EXPECT_EQ(Log().mid(LogSize() - 2), (QStringList{"-> " + form.Logged, "<- " + form.Logged}));
        const RichLogDocument& log = W().CommunicationLog->RVData();
        EXPECT_EQ(log.GetItemStyle(log.ItemCount() - 2), CourierBlueStyle);
        EXPECT_EQ(log.GetItemStyle(log.ItemCount() - 1), CourierBlackStyle);
    }
    // An empty answer (only the echo came back) leaves the memo and the log as they were.
    const qint32 lines = LogSize();
    W().ModbusReceive(TQmsBuffer());
    EXPECT_EQ(W().DataOutMemo->toPlainText(), forms[2].Memo);
    EXPECT_EQ(LogSize(), lines);
}

TEST_F(EventsTest, AMemoShowsTheLastFrameWhetherItsSheetWasInViewOrNot)
{
    // A frame too long for the memo's two lines needs its scroll bar, a short one none; a memo
    // filled while its sheet was hidden must show the same once the sheet is in view.
    const TQmsBuffer longFrame(200, '\x5a');
    const TQmsBuffer shortFrame = QByteArray::fromHex("0103");
    W().ReadHexView->setChecked(true);
    for (QWidget* sheet : {W().ctsStp3_Data_Log, W().cxTabSheet2}) {
        for (const TQmsBuffer& last : {longFrame, shortFrame}) {
            SCOPED_TRACE(sheet->objectName().toStdString() + " " + std::to_string(last.size()));
            W().RegisterDataPanel->setCurrentWidget(sheet);
            QCoreApplication::processEvents();
            W().ModbusSend(last == longFrame ? shortFrame : longFrame);
            QCoreApplication::processEvents();
            W().ModbusSend(last);
            W().RegisterDataPanel->setCurrentWidget(W().cxTabSheet2);
            QCoreApplication::processEvents();
            EXPECT_TRUE(W().DataInMemo->toPlainText().startsWith(last == longFrame ? "[5Ah] " : "[01h] [03h] "));
            EXPECT_EQ(W().DataInMemo->verticalScrollBar()->maximum() > 0, last == longFrame);
        }
    }
}

// A loop shows the same values many times over; the cells must still follow every change:
// new values, an error in between, a new count's colours, the other number form.
TEST_F(EventsTest, TheReadCellsFollowEveryChangeBetweenEqualReadings)
{
    const auto texts = [this](qint32 Count) {
        QStringList shown;
        for (qint32 i = 0; i < Count; ++i)
            shown << W().ListReadRegisters[size_t(i)]->text();
        return shown;
    };
    const auto colourOf = [](const QLineEdit* Cell) {
        return Cell->palette().color(QPalette::Disabled, QPalette::Base);
    };
    const QColor active = colourOf(W().CopyRegisterActive1);
    const QColor inactive = colourOf(W().CopyRegister1);
    const std::vector<quint16> values = {1, 2, 300};
    W().ReadHexView->setChecked(false);
    W().TotalRead->setText(QStringLiteral("3"));
    W().TotalReadExit(nullptr);

    W().ShowReadValues(values, 3);
    W().ShowReadValues(values, 3);
    EXPECT_EQ(texts(4), QStringList({"1d", "2d", "300d", "-"}));
    W().ShowReadError(3);
    EXPECT_EQ(texts(4), QStringList({"Error", "Error", "Error", "-"}));
    W().ShowReadValues(values, 3);
    EXPECT_EQ(texts(4), QStringList({"1d", "2d", "300d", "-"}));
    EXPECT_EQ(colourOf(W().ListReadRegisters[0]), active);

    // A larger count colours two more cells; the same reading of three takes them back.
    W().TotalRead->setText(QStringLiteral("5"));
    W().TotalReadExit(nullptr);
    EXPECT_EQ(colourOf(W().ListReadRegisters[4]), active);
    W().ShowReadValues(values, 3);
    EXPECT_EQ(colourOf(W().ListReadRegisters[3]), inactive);
    EXPECT_EQ(colourOf(W().ListReadRegisters[4]), inactive);

    W().ReadHexView->setChecked(true);
    W().ShowReadValues(values, 3);
    EXPECT_EQ(texts(3), QStringList({"0001", "0002", "012C"}));
}

// Counts the paints of one widget.
class PaintCounter : public QObject
{
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override
    {
        Paints += Event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

TEST_F(EventsTest, TheWindowRepaintsAtMostFiveTimesASecondWhileALoopChangesIt)
{
    // A loop's changes with the event passes it lets through, for about a second. A loaded
    // machine only paints less often, never more.
    PaintCounter counter;
    W().CounterValid->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        W().IncCounter(W().CounterValid);
        W().LogLine(QStringLiteral("-> [01h] [03h]"), CourierBlueStyle, true);
        QTest::qWait(1);
    }
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(counter.Paints, 1);
    EXPECT_LE(counter.Paints, elapsed / 200 + 2) << elapsed << " ms";
}

} // namespace
