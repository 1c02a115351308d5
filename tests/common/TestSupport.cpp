#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

QString sourcePath(const QString& relative)
{
    return QStringLiteral(QMS_SOURCE_DIR "/") + relative;
}

QString binaryPath(const QString& relative)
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

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* Name, const QByteArray& Value) : m_name(Name)
{
    m_hadPrevious = qEnvironmentVariableIsSet(Name);
    m_previous = qgetenv(Name);
    if (Value.isNull())
        qunsetenv(Name);
    else
        qputenv(Name, Value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (m_hadPrevious)
        qputenv(m_name, m_previous);
    else
        qunsetenv(m_name);
}

ScopedUserFolders::ScopedUserFolders()
    : m_stateVariable("XDG_STATE_HOME", m_state.path().toLocal8Bit()),
      m_homeVariable("HOME", m_home.path().toLocal8Bit()), m_documentsVariable("XDG_DOCUMENTS_DIR", QByteArray())
{
    QDir(m_home.path()).mkdir(QStringLiteral("Documents"));
}

QString ScopedUserFolders::settingsFile() const
{
    return m_config.path() + QStringLiteral("/quellmark/registry/HKEY_CURRENT_USER.reg");
}

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> Answer, const char* Kind, int TimeoutMs)
    : m_answer(std::move(Answer)), m_timer(new QTimer)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(m_timer, &QTimer::timeout, [this, clock, Kind, TimeoutMs] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog != nullptr && (Kind == nullptr || dialog->inherits(Kind))) {
            m_timer->stop();
            m_answered = true;
            m_answer(dialog);
        } else if (clock->elapsed() > TimeoutMs) {
            m_timer->stop();
        }
    });
    m_timer->start(10);
}

ModalAnswer::~ModalAnswer()
{
    delete m_timer;
}
