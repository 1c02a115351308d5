/*
 * Test helpers that change process-wide state for a scope: environment variables, the file size
 * limit and the SIGXFSZ handler are saved in each constructor and put back in the destructor, so
 * nested objects unwind in reverse order. ModalAnswer instead polls with a timer for a modal
 * dialog while the test runs code that opens one.
 */
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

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
    // Recorded apart from the value, since qgetenv gives an empty array both for an unset variable
    // and for one set to empty.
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

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* Name, const QByteArray& Value) : m_name(Name)
{
    m_hadPrevious = qEnvironmentVariableIsSet(Name);
    m_previous = qgetenv(Name);
    // A null Value removes the variable, while an empty but non-null one sets it empty.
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
{
    QDir(m_home.Path()).mkdir(QStringLiteral("Documents"));
}

QString ScopedUserFolders::SettingsFile() const
{
    return m_config.Path() + QStringLiteral("/quellmark/registry/HKEY_CURRENT_USER.reg");
}

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> Answer, const char* Kind, int TimeoutMs)
    : m_answer(std::move(Answer)), m_timer(new QTimer)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(m_timer, &QTimer::timeout, [this, clock, Kind, TimeoutMs] {
        QWidget* dialog = QApplication::activeModalWidget();
        // Stopped before Answer runs, so an event loop inside it cannot answer the same dialog
        // twice.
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

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t Bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &m_previous);
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN); // a failing write, not a killed process
    // Only the soft limit drops; keeping the hard one lets the destructor raise it back.
    const rlimit limit{Bytes, m_previous.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
}
