#pragma once

// The main window shown offscreen in a user's world of its own (settings store and temp folder
// in temporary folders), the error dialog beside it, and a real Modbus slave on one of the three
// media the console offers. Modal dialogs are answered from a timer, as a user would answer them.

#include "console/Commerr.h"
#include "console/Serial.h"
#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

enum TTestMedium : quint8
{
    tmModbusTcp,
    tmModbusOverTcp,
    tmRtu,
};
std::string MediumName(TTestMedium Medium);
inline void PrintTo(TTestMedium Medium, std::ostream* Stream)
{
    *Stream << MediumName(Medium);
}

// Answers each modal dialog that opens with the next queued answer; a dialog that finds no
// answer left is recorded and closed with Abort (or OK), so that a test fails instead of hanging.
class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget* Dialog)>;

    ModalAnswerer();
    void Queue(const Answer& Next) { m_answers.append(Next); }
    // The texts the dialogs showed, in order.
    const QStringList& Texts() const { return m_texts; }
    qint32 Unexpected() const { return m_unexpected; }

private:
    void Poll();

    QTimer m_timer;
    QList<Answer> m_answers;
    QStringList m_texts;
    qint32 m_unexpected = 0;
};

// Answers with the dialog's button of that object name (the error dialog's "RetryB", "Ignore",
// "AbortB"), or a message box's OK.
ModalAnswerer::Answer ClickButton(const QString& Name);
ModalAnswerer::Answer ClickOk();

class TestRunFixture
{
public:
    TestRunFixture();
    ~TestRunFixture();
    TestRunFixture(const TestRunFixture&) = delete;
    TestRunFixture& operator=(const TestRunFixture&) = delete;

    TSerialSetup& W() { return *m_window; }

    // Starts the slave on the medium and points Step 1 at it; false when a peer did not start.
    bool Connect(TTestMedium Medium, const ModbusSlaveOptions& Options = {});
    // The far side goes away as a device does: the slave ends and, on the serial line, the pty
    // pair behind com1 too (a USB adapter pulled out).
    void LosePeer();
    // Brings it back: the slave on its TCP port again, or on a new pty pair that com1 now
    // reaches (the adapter plugged in again); false when a peer did not start.
    bool BringBackPeer();
    // Step 2: the command, the device address, the first register and the register count of it.
    void Request(QRadioButton* Command, const QString& DeviceAddress, const QString& FirstRegister,
                 const QString& Count = QStringLiteral("1"));
    // The response time-out of both Step 1 pages, in milliseconds.
    void SetResponseTimeout(const QString& Milliseconds);
    void SetLoop(bool Loop) { W().RepeatMessage->setChecked(Loop); }
    // Presses Start; returns once the run has ended.
    void Start();
    // Runs Action once, from the window events that the master handles while a request is in
    // progress and Ready holds: in the wait before the frame is sent (every medium), or in the
    // wait for the answer after it was sent.
    // With SlowAnswerMs the slave answers the first request for which Ready holds that much late
    // (or, with SilentSlave, not at all).
    enum TRequestPhase : quint8
    {
        rpBeforeSend,
        rpAwaitingAnswer,
    };
    void DuringRequest(TRequestPhase Phase, const std::function<bool()>& Ready, const std::function<void()>& Action,
                       int SlowAnswerMs = 0);
    // Freezes the slave now and thaws it after Ms milliseconds (never with SilentSlave): the
    // answer to the request about to be sent comes that much late.
    static constexpr int SilentSlave = -1;
    void SlowAnswer(int Ms);
    qint32 FramesSent() const { return m_framesSent; }

    // The log's lines, without their time stamps; from item First on.
    QStringList Log(qint32 First = 0) const;
    qint32 LogSize() const { return m_window->CommunicationLog->RVData().ItemCount(); }
    QStringList LogLinesStartingWith(const QString& Prefix) const;
    // What a counter counts; during a run its display shows it once the window repaints.
    qint32 Value(const QLCDNumber* Counter) const;
    QStringList ReadCellTexts(qint32 Count) const;

    ModbusSlave& Slave() { return m_slave; }
    const ScopedUserFolders& Folders() const { return m_folders; }

    ModalAnswerer m_dialogs;

private:
    bool StartRtuPeer();

    ScopedUserFolders m_folders;
    TTestMedium m_medium = tmRtu;
    ModbusSlaveOptions m_slaveOptions;
    std::unique_ptr<PtyPair> m_pty;
    ModbusSlave m_slave;
    std::unique_ptr<TSerialSetup> m_window;
    QTimer m_requestWatch;
    qint32 m_framesSent = 0;
    std::thread m_thaw;
};
