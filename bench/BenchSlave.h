#pragma once

// The libmodbus test slave on a free loopback port for the whole run of a benchmark; it dies
// with the benchmark, also when that is killed.

#include <QProcess>
#include <QString>

#include <signal.h>
#include <sys/prctl.h>

class TSlaveProcess
{
public:
    TSlaveProcess()
    {
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral(QMS_BIN_DIR "/tools/qms_modbus_slave"), {"--tcp", "0"});
        if (!m_process.waitForStarted(5000))
            return;
        while (m_process.waitForReadyRead(5000)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("READY ")) {
                m_port = quint16(line.mid(6).toUInt());
                return;
            }
        }
    }
    ~TSlaveProcess()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    TSlaveProcess(const TSlaveProcess&) = delete;
    TSlaveProcess& operator=(const TSlaveProcess&) = delete;

    quint16 Port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
