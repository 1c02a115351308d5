/*
 * Installs a Qt message handler for the object's lifetime and restores the previous one on
 * destruction. The handler keeps only messages of the quellmark.debug category, dropping the rest.
 * They go into a static list that each constructor empties, so a second capture started while one
 * lives clears the first one's lines.
 */
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

// Collects the lines written to the program's debug output while the object lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&Collect);
    }
    ~DebugCapture() { qInstallMessageHandler(m_previous); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    QStringList Lines() const { return s_lines; }

private:
    static void Collect(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (QByteArray(context.category) == "quellmark.debug")
            s_lines << message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
