#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct chmFile;

// Read access to a compiled help file (CHM) through chmlib: its pages, images and style
// sheets by their path inside the file, and the title and default topic that the help
// project stored in it. Paths are case-insensitive, as the help compiler treats them.
class ChmArchive
{
public:
    explicit ChmArchive(const QString& FileName);
    ~ChmArchive();
    ChmArchive(const ChmArchive&) = delete;
    ChmArchive& operator=(const ChmArchive&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    QString FileName() const { return m_fileName; }

    // ObjectPath may start with "/" or not and may use "\" as its separator.
    bool Contains(const QString& ObjectPath) const;
    // The object's bytes, or nothing when the file has no such object or it cannot be read.
    std::optional<QByteArray> Read(const QString& ObjectPath) const;

    // The page the help project named as its default topic, as an object path ("/x.htm"),
    // or empty when the file names none.
    QString DefaultTopic() const { return m_defaultTopic; }
    QString Title() const { return m_title; }

    // Brings a topic name into the form the archive stores: "/" separators and a leading "/".
    static QString ObjectPath(const QString& Topic);

private:
    void ReadSystemInformation();

    QString m_fileName;
    chmFile* m_file = nullptr;
    QString m_defaultTopic;
    QString m_title;
};
