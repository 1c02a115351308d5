#include "tests/common/TestSupport.h"

QString SourcePath(const QString& relative)
{
    return QStringLiteral(QMS_SOURCE_DIR "/") + relative;
}

QString BinaryPath(const QString& relative)
{
    return QStringLiteral(QMS_BIN_DIR "/") + relative;
}

ScopedConfigHome::ScopedConfigHome()
{
    m_hadPrevious = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
}

ScopedConfigHome::~ScopedConfigHome()
{
    if (m_hadPrevious)
        qputenv("XDG_CONFIG_HOME", m_previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}
