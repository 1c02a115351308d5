#include "tests/common/TestSupport.h"

QString SourcePath(const QString& relative)
{
    return QStringLiteral(QMS_SOURCE_DIR "/") + relative;
}

QString BinaryPath(const QString& relative)
{
    return QStringLiteral(QMS_BIN_DIR "/") + relative;
}

ScopedFolderVariable::ScopedFolderVariable(const char* Variable) : m_variable(Variable)
{
    m_hadPrevious = qEnvironmentVariableIsSet(m_variable);
    m_previous = qgetenv(m_variable);
    qputenv(m_variable, m_dir.path().toLocal8Bit());
}

ScopedFolderVariable::~ScopedFolderVariable()
{
    if (m_hadPrevious)
        qputenv(m_variable, m_previous);
    else
        qunsetenv(m_variable);
}
