#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>

class QTimer;
class QWidget;

// Paths of the source tree and the build tree, for tests that need the tools and data files.
QString sourcePath(const QString& relative);
QString binaryPath(const QString& relative);

// Points XDG_CONFIG_HOME (where the program keeps its settings and port links) at a fresh
// temporary folder for the lifetime of the object, and restores the old value afterwards.
class ScopedConfigHome
{
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Sets an environment variable for the lifetime of the object and restores the old state after.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char* Name, const QByteArray& Value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* m_name;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// A whole user's world in temporary folders: configuration (settings store), state (the
// console's temp folder with its log files) and home (with a Documents folder).
class ScopedUserFolders
{
public:
    ScopedUserFolders();

    QString configPath() const { return m_config.path(); }
    QString tempFolder() const { return m_state.path() + QStringLiteral("/quellmark"); }
    QString documentsFolder() const { return m_home.path() + QStringLiteral("/Documents"); }
    QString settingsFile() const;

private:
    ScopedConfigHome m_config;
    QTemporaryDir m_state;
    QTemporaryDir m_home;
    ScopedEnvironmentVariable m_stateVariable;
    ScopedEnvironmentVariable m_homeVariable;
    ScopedEnvironmentVariable m_documentsVariable;
};

// Answers the next modal dialog that opens (of class Kind, when given): Answer gets it as soon
// as it is the active modal widget, so that code under test runs exactly as a user would drive
// it. Gives up after TimeoutMs; the object must live until the dialog has been answered.
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(QWidget*)> Answer, const char* Kind = nullptr, int TimeoutMs = 10000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool answered() const { return m_answered; }

private:
    std::function<void(QWidget*)> m_answer;
    QTimer* m_timer;
    bool m_answered = false;
};
