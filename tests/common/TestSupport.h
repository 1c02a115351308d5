#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <sys/resource.h>

class QTimer;
class QWidget;

// Paths of the source tree and the build tree, for tests that need the tools and data files.
QString SourcePath(const QString& relative);
QString BinaryPath(const QString& relative);

// Points an environment variable that names a folder (HOME, XDG_CONFIG_HOME, ...) at a fresh
// temporary folder for the lifetime of the object, and restores the old value afterwards.
class ScopedFolderVariable
{
public:
    explicit ScopedFolderVariable(const char* Variable);
    ~ScopedFolderVariable();
    ScopedFolderVariable(const ScopedFolderVariable&) = delete;
    ScopedFolderVariable& operator=(const ScopedFolderVariable&) = delete;

    QString Path() const { return m_dir.path(); }

private:
    const char* m_variable;
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// XDG_CONFIG_HOME: where the program keeps its settings and port links.
class ScopedConfigHome : public ScopedFolderVariable
{
public:
    ScopedConfigHome() : ScopedFolderVariable("XDG_CONFIG_HOME") {}
};

// XDG_STATE_HOME: where the program keeps its temp folder (the log's history and cache).
class ScopedStateHome : public ScopedFolderVariable
{
public:
    ScopedStateHome() : ScopedFolderVariable("XDG_STATE_HOME") {}
};

// Sets an environment variable (or, with a null Value, removes it) for the lifetime of the
// object and restores the old state afterwards.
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

    QString TempFolder() const { return m_state.Path() + QStringLiteral("/quellmark"); }
    QString DocumentsFolder() const { return m_home.Path() + QStringLiteral("/Documents"); }
    QString SettingsFile() const;

private:
    ScopedConfigHome m_config;
    ScopedStateHome m_state;
    ScopedFolderVariable m_home{"HOME"};
    ScopedEnvironmentVariable m_documents{"XDG_DOCUMENTS_DIR", QByteArray()};
};

// Answers the next modal dialog that opens (of class Kind, when given): Answer gets it as soon
// as it is the active modal widget, so that code under test runs exactly as a user would drive
// it. Gives up after TimeoutMs; the object must live until the dialog has been answered.
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(QWidget*)> Answer, const char* Kind = nullptr, int TimeoutMs = 30000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool Answered() const { return m_answered; }

private:
    std::function<void(QWidget*)> m_answer;
    QTimer* m_timer;
    bool m_answered = false;
};

// No file of this process grows past Bytes while the object lives: the disk is full as far as
// the process can tell, and a write beyond the limit fails with EFBIG. Unlike a read-only folder
// this stops root too, and unlike a small file system it needs no mount rights, so it works in
// any CI.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t Bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};
