#pragma once

// The in-memory form of a registry store file: a tree of keys, each with its typed values.
// Key and value names compare case-insensitively and keep the case they were first written with.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// The registry's value types (the numbers that "hex(N):" in an export file names).
enum TRegistryDataType : quint32
{
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

struct TRegistryValue
{
    QString Name; // empty for the key's default value ("@" in the file)
    quint32 Type = REG_NONE;
    QByteArray Data; // the bytes as the registry keeps them; text is UTF-16LE with its final null
};

// Text as a REG_SZ or REG_EXPAND_SZ value holds it (UTF-16LE, terminated by a null), and back
// (up to the first null; an odd trailing byte is ignored).
QByteArray RegistryDataFromText(const QString& Text);
QString RegistryTextFromData(const QByteArray& Data);

bool SameRegistryName(const QString& A, const QString& B);
// The form under which names compare: two names are the same when their keys are equal.
QString RegistryNameKey(const QString& Name);

class TRegistryKeyNode
{
public:
    explicit TRegistryKeyNode(const QString& Name = QString());

    const QString& Name() const { return m_name; }
    const std::vector<std::unique_ptr<TRegistryKeyNode>>& Children() const { return m_children; }
    const QList<TRegistryValue>& Values() const { return m_values; }

    TRegistryKeyNode* Child(const QString& Name) const;
    // The child of that name, created (with this spelling) when missing.
    TRegistryKeyNode& EnsureChild(const QString& Name);
    bool RemoveChild(const QString& Name);

    // The key at that path below this one; null when some key along it is missing.
    TRegistryKeyNode* Find(const QStringList& Path);
    const TRegistryKeyNode* Find(const QStringList& Path) const;
    TRegistryKeyNode& EnsurePath(const QStringList& Path);

    const TRegistryValue* Value(const QString& Name) const;
    // Stores the value, replacing one of the same name (whose spelling stays). Returns whether
    // anything changed.
    bool SetValue(const TRegistryValue& Value);
    bool RemoveValue(const QString& Name);

private:
    QString m_name;
    std::vector<std::unique_ptr<TRegistryKeyNode>> m_children;
    QList<TRegistryValue> m_values;
    // Positions by name key: a settings key holds a few hundred values, looked up one by one.
    QHash<QString, qsizetype> m_childIndex;
    QHash<QString, qsizetype> m_valueIndex;
};
