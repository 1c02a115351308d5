#pragma once

#include <QString>
#include <QTemporaryDir>

// Paths of the source tree and the build tree, for tests that need the tools and data files.
QString SourcePath(const QString& relative);
QString BinaryPath(const QString& relative);

// Points XDG_CONFIG_HOME (where the program keeps its settings and port links) at a fresh
// temporary folder for the lifetime of the object, and restores the old value afterwards.
class ScopedConfigHome
{
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

    QString Path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};
