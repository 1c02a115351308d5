/*
 * Drives the main window through a Modbus run as a user would. The constructor shows the window
 * beside a fresh error dialog and wraps the master's send handler to count frames. Connect or
 * BringBackPeer start the slave and point Step 1 at it, Request fills Step 2, and Start presses
 * Start under a watchdog. ModalAnswerer answers modal dialogs from a queue on its own timer.
 * DuringRequest reads the log's newest line to see how far a request has come, and SlowAnswer
 * thaws a frozen slave from a separate thread that the destructor joins.
 */
#include "tests/console/TestRunFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLCDNumber>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// How often ModalAnswerer looks for an open modal dialog.
constexpr int PollIntervalMs = 10;
// A run still going after a minute is treated as a hang: Start's watchdog fails the test and sets
// the window's abort flag.
constexpr int RunTimeLimitMs = 60000;

// The text that ModalAnswerer records for a dialog: a message box's text, the error dialog's
// message label, or else the window title of any other dialog.
QString DialogText(QWidget* Dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(Dialog))
        return box->text();
    if (auto* errorDialog = qobject_cast<TERRFORM*>(Dialog))
        return errorDialog->ErrMes2->text();
    return Dialog->windowTitle();
}

} // namespace

// Names a medium for gtest's parameter printing through PrintTo; a value outside the enum falls
// out of the switch to "Unknown".
std::string MediumName(TTestMedium Medium)
{
    switch (Medium) {
    case tmModbusTcp:
        return "ModbusTcp";
    case tmModbusOverTcp:
        return "ModbusOverTcp";
    case tmRtu:
        return "Rtu";
    }
    return "Unknown";
}

// The timer starts at once, so dialogs are answered whenever an event loop runs, including the
// nested loop of a modal dialog's exec.
ModalAnswerer::ModalAnswerer()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(PollIntervalMs);
}

// Each tick that finds a visible modal dialog records its text and spends one answer on it, so a
// dialog that an answer leaves open is recorded again and takes the next answer.
void ModalAnswerer::Poll()
{
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || !dialog->isVisible())
        return;
    m_texts << DialogText(dialog);
    if (!m_answers.isEmpty()) {
        m_answers.takeFirst()(dialog);
        return;
    }
    // With the queue empty the dialog counts as unexpected: one with an AbortB button is aborted,
    // any other is OK'd or closed, so the run goes on and the test can fail on Unexpected.
    ++m_unexpected;
    if (auto* abort = dialog->findChild<QAbstractButton*>(QStringLiteral("AbortB")))
        abort->click();
    else
        ClickOk()(dialog);
}

ModalAnswerer::Answer ClickButton(const QString& Name)
{
    // Name is captured by value because the answer runs later from the timer; ASSERT_NE only
    // returns from this lambda, adding a fatal failure without ending the test.
    return [Name](QWidget* Dialog) {
        auto* button = Dialog->findChild<QAbstractButton*>(Name);
        ASSERT_NE(button, nullptr) << Name.toStdString();
        button->click();
    };
}

ModalAnswerer::Answer ClickOk()
{
    return [](QWidget* Dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(Dialog))
            box->button(QMessageBox::Ok)->click();
        else
            Dialog->close();
    };
}

TestRunFixture::TestRunFixture()
{
    // The error dialog is created before the window and deleted only after it in the destructor.
    ERRFORM = new TERRFORM();
    m_window = std::make_unique<TSerialSetup>();
    m_window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    // A one-second response time-out on both Step 1 pages keeps runs against a lost or frozen
    // slave short.
    SetResponseTimeout(QStringLiteral("1000"));
    // Counts the frames sent on their way to the window's own handler.
    TQmsModbus& master = m_window->m_qbmModbus;
    // The previous handler is captured by value as show and still called for each frame, so the
    // window's own handling goes on while every frame is counted.
    master.m_evtSend = [this, show = master.m_evtSend](const TQmsBuffer& Frame) {
        ++m_framesSent;
        show(Frame);
    };
}

TestRunFixture::~TestRunFixture()
{
    // Order matters: the request watch stops so no Action runs late, and the thaw thread is joined
    // before the slave it thaws is stopped. The window goes before the error dialog, and the slave
    // and pty pair go last.
    m_requestWatch.stop();
    if (m_thaw.joinable())
        m_thaw.join();
    if (m_window->isVisible())
        m_window->close();
    m_window.reset();
    delete ERRFORM;
    ERRFORM = nullptr;
    m_slave.Stop();
    m_pty.reset();
}

bool TestRunFixture::Connect(TTestMedium Medium, const ModbusSlaveOptions& Options)
{
    // Medium and options are kept so that BringBackPeer can restart the same kind of slave.
    TSerialSetup& window = W();
    m_medium = Medium;
    m_slaveOptions = Options;
    if (Medium == tmRtu) {
        if (!StartRtuPeer())
            return false;
        // Index 0 of the port list is taken as com1, the port that LinkComPort(1, ...) points at
        // the pty's first end.
        window.cpcStp1->setCurrentWidget(window.ctsStp1_Serl);
        window.ComPort->setCurrentIndex(0);
        return true;
    }
    // Both TCP media use a local slave. Index 0 of the medium box selects Modbus TCP and 1 selects
    // RTU over TCP, and the port is the one the slave got.
    const bool started = Medium == tmModbusTcp ? m_slave.StartTcp(Options) : m_slave.StartRtuOverTcp(Options);
    if (!started)
        return false;
    window.cpcStp1->setCurrentWidget(window.ctsStp1_Ethr);
    window.cboModbTcp_Medm->setCurrentIndex(Medium == tmModbusTcp ? 0 : 1);
    window.IpAddr->setText(QStringLiteral("127.0.0.1"));
    window.FixedPort502->setText(QString::number(m_slave.Port()));
    return true;
}

bool TestRunFixture::StartRtuPeer()
{
    // Each call replaces any older pty pair. Com1 is linked to the first end and the slave serves
    // the second; the first failing step returns false without trying the rest.
    m_pty = std::make_unique<PtyPair>();
    return m_pty->Ok() && LinkComPort(1, m_pty->First()) && m_slave.StartRtu(m_pty->Second(), m_slaveOptions);
}

void TestRunFixture::LosePeer()
{
    // Stopping the pty as well makes the serial port vanish under the window, instead of only
    // falling silent.
    m_slave.Stop();
    if (m_pty)
        m_pty->Stop();
}

bool TestRunFixture::BringBackPeer()
{
    // A TCP slave restarts on the port the window still shows, so the window needs no change; the
    // serial medium gets a fresh pty pair instead.
    const quint16 port = quint16(W().FixedPort502->text().toUInt());
    switch (m_medium) {
    case tmModbusTcp:
        return m_slave.StartTcp(m_slaveOptions, port);
    case tmModbusOverTcp:
        return m_slave.StartRtuOverTcp(m_slaveOptions, port);
    case tmRtu:
        break;
    }
    return StartRtuPeer();
}

void TestRunFixture::Request(QRadioButton* Command, const QString& DeviceAddress, const QString& FirstRegister,
                             const QString& Count)
{
    TSerialSetup& window = W();
    Command->setChecked(true);
    window.Address->setText(DeviceAddress);
    window.MainReg->setText(FirstRegister);
    (Command == window.Serial_Command_R3 ? window.TotalWrite : window.TotalRead)->setText(Count);
}

void TestRunFixture::SetResponseTimeout(const QString& Milliseconds)
{
    W().Response->setText(Milliseconds);
    W().Response_Delay_Ip->setText(Milliseconds);
}

void TestRunFixture::Start()
{
    // A loop that nothing ends would hang the test: stop it and fail instead.
    QTimer watchdog;
    // The watchdog can live on this stack frame because clicking Start returns only once the run
    // has ended.
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
        ADD_FAILURE() << "the run did not end";
        W().boolAbortScan = true;
    });
    watchdog.start(RunTimeLimitMs);
    W().Start1->click();
}

void TestRunFixture::DuringRequest(TRequestPhase Phase, const std::function<bool()>& Ready,
                                   const std::function<void()>& Action, int SlowAnswerMs)
{
    // Drops the watch's earlier lambda, so only one Action is armed at a time.
    m_requestWatch.disconnect();
    // With a slow answer the watch first waits for the frame about to be sent, freezes the
    // slave, and then waits for the phase asked for.
    auto frozen = std::make_shared<bool>(SlowAnswerMs == 0);
    // frozen is shared, so its value carries over from one tick to the next. It starts true when
    // no slow answer is wanted, which skips the freeze stage.
    QObject::connect(&m_requestWatch, &QTimer::timeout, [this, Phase, Ready, Action, SlowAnswerMs, frozen] {
        // The master is idle between requests, so there is nothing to check.
        if (W().m_qbmModbus.m_intBusy.load() == 0)
            return;
        // The log tells how far the request has come: its request line is logged before the
        // frame is sent, the frame's "-> " line once it is.
        const QStringList last = Log(LogSize() - 1);
        // rpBeforeSend matches the request line, which starts with "|-> ", and rpAwaitingAnswer
        // matches the frame line, which starts with "-> "; only the newest log line counts.
        const auto reached = [&last](TRequestPhase Which) {
            return !last.isEmpty() &&
                   last.first().startsWith(Which == rpBeforeSend ? QStringLiteral("|-> ") : QStringLiteral("-> "));
        };
        if (!*frozen) {
            // The slave is frozen just before the frame leaves, so the slow answer falls on the
            // first request for which Ready holds.
            if (reached(rpBeforeSend) && Ready()) {
                SlowAnswer(SlowAnswerMs);
                *frozen = true;
            }
            return;
        }
        // With a slow answer, Ready was already checked when the slave was frozen and is not asked
        // again.
        if (!reached(Phase) || (SlowAnswerMs == 0 && !Ready()))
            return;
        // Stopping before Action keeps Action from running twice, even if Action turns the event
        // loop.
        m_requestWatch.stop();
        Action();
    });
    m_requestWatch.start(1);
}

void TestRunFixture::SlowAnswer(int Ms)
{
    // Only one thaw thread may exist at a time, so an earlier one is joined first; that can wait
    // out its remaining sleep.
    if (m_thaw.joinable())
        m_thaw.join();
    m_slave.Freeze();
    // SilentSlave leaves the slave frozen until it is stopped.
    if (Ms == SilentSlave)
        return;
    // The sleep runs on its own thread so the GUI thread, which runs the master, goes on handling
    // events.
    m_thaw = std::thread([this, Ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
        m_slave.Thaw();
    });
}

QStringList TestRunFixture::Log(qint32 First) const
{
    // Strips a leading time stamp such as "12:34:56.789: ". The unescaped dots accept any
    // separator character.
    static const QRegularExpression timeStamp(QStringLiteral("^\\d\\d.\\d\\d.\\d\\d\\.\\d\\d\\d: "));
    QStringList lines;
    const RichLogDocument& document = m_window->CommunicationLog->RVData();
    // Reads items from First to the last one; a First at or past the end gives an empty list.
    for (qint32 i = First; i < document.ItemCount(); ++i)
        lines << document.GetItemText(i).remove(timeStamp);
    return lines;
}

QStringList TestRunFixture::LogLinesStartingWith(const QString& Prefix) const
{
    // The prefix is escaped, so characters such as "|" in "|-> " match literally.
    return Log().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(Prefix)));
}

qint32 TestRunFixture::Value(const QLCDNumber* Counter) const
{
    // Reads the count through the window rather than from the LCD, which may not show it until a
    // repaint.
    return m_window->CounterValue(Counter);
}

QStringList TestRunFixture::ReadCellTexts(qint32 Count) const
{
    QStringList texts;
    for (qint32 i = 0; i < Count; ++i)
        texts << m_window->ListReadRegisters[size_t(i)]->text();
    return texts;
}
