#pragma once

// A master wired to real peers for the tests: it records its events and opens on a scripted
// loopback TCP server, a scripted pseudo-terminal end or the libmodbus slave.

#include "ModbusProbe.h"
#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"

#include <QStringList>
#include <mutex>

// What the peer does with one request: the bytes to write back (none: stay silent).
using TAnswer = std::function<QByteArray(const QByteArray& Request, int Index)>;

// Answers every request that arrives on one connection, in turn, until the connection is idle
// for two seconds or closed; remembers each request.
class TAnsweringScript
{
public:
    explicit TAnsweringScript(TAnswer Answer) : m_answer(std::move(Answer)) {}

    void operator()(ScriptedEnd& End)
    {
        for (;;) {
            QByteArray request = End.Read(1, 2000);
            if (request.isEmpty())
                return;
            request += End.ReadUntilQuiet(15);
            int index = 0;
            {
                std::lock_guard lock(m_mutex);
                index = int(m_requests.size());
                m_requests.append(request);
            }
            End.Write(m_answer(request, index));
        }
    }
    QList<QByteArray> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    TAnswer m_answer;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
};

// The master with its events recorded in the order they fire.
struct TRecordingMaster : TQmsModbus
{
    QStringList events;                              // "send", "receive", "error <text>"
    QList<QByteArray> sent;                          // frames as sent
    QList<QByteArray> received;                      // answers as received
    QList<TQmsModbus_ErrorEventAction> errorAnswers; // what the error event answers, in turn
    int errorQuestions = 0;

    TRecordingMaster()
    {
        m_qmsSettings.Clear();
        m_evtSend = [this](const TQmsBuffer& Frame) {
            events << "send";
            sent << Frame;
        };
        m_evtReceive = [this](const TQmsBuffer& Answer) {
            events << "receive";
            received << Answer;
        };
        m_evtError = [this](TQmsModbus_CheckResponseError, const QString& Description, bool,
                            TQmsModbus_ErrorEventAction& Action) {
            events << "error " + Description;
            Action = errorQuestions < errorAnswers.size() ? errorAnswers[errorQuestions] : meaAbort;
            ++errorQuestions;
        };
    }

    // Defaults for tests: no wait before a send, a short wait after a failure, and a response
    // time-out that a loaded machine still meets (silent peers set their own).
    TQmsModbus_Settings Settings(TQmsModbus_Medium Medium) const
    {
        TQmsModbus_Settings settings;
        settings.Clear();
        settings.Medium = Medium;
        settings.Delay.BetweenCommands = 0;
        settings.Delay.TransientError = 5;
        settings.Timeout.Response = 1000;
        settings.Timeout.Connect = 2000;
        return settings;
    }
    bool OpenTcp(quint16 Port, TQmsModbus_Medium Medium = qmmModbusTcp)
    {
        TQmsModbus_Settings settings = Settings(Medium);
        settings.TcpPort = Port;
        return Open(settings);
    }
    bool OpenTcp(quint16 Port, const TQmsModbus_Settings& Base)
    {
        TQmsModbus_Settings settings = Base;
        settings.TcpPort = Port;
        return Open(settings);
    }
    // Port number 1 reaches Device through a link in the (temporary) configuration folder.
    bool OpenSerial(const QString& Device, const TQmsModbus_Settings& Base)
    {
        if (!LinkComPort(1, Device))
            return false;
        TQmsModbus_Settings settings = Base;
        settings.SerialPort = 1;
        return Open(settings);
    }
};

// An RTU frame with its CRC, low byte first.
inline QByteArray RtuFrame(const QByteArray& Body)
{
    QByteArray frame = Body;
    AppendWord(frame, Crc16(frame, 0, 0), true);
    return frame;
}

// The Modbus TCP answer to Request with the given PDU, under the request's own header.
inline QByteArray TcpAnswer(const QByteArray& Request, const QByteArray& Pdu)
{
    QByteArray answer = Request.left(4);
    AppendWord(answer, quint16(Pdu.size() + 1));
    answer += Request.mid(6, 1);
    return answer + Pdu;
}
