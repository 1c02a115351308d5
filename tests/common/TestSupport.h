#pragma once

#include <QString>
#include <QTemporaryDir>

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
