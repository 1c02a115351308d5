#pragma once

// The registry object the settings component stands on: a root key, at most one open key (the
// current key), and typed values read and written in the current key. The keys live in the
// registry store files (RegistryStore.h), one per root key.

#include "platform/registry/RegistryStore.h"
#include "platform/registry/RegistryTree.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

enum class TRegistryRootKey : quint8
{
    CurrentUser,
    LocalMachine
};

QString RegistryRootKeyName(TRegistryRootKey Root);

class TFileRegistry
{
public:
    TFileRegistry();
    ~TFileRegistry();
    TFileRegistry(const TFileRegistry&) = delete;
    TFileRegistry& operator=(const TFileRegistry&) = delete;

    TRegistryRootKey RootKey() const { return m_rootKey; }
    // Setting a different root closes the current key.
    void SetRootKey(TRegistryRootKey Root);

    // A key text that begins with a backslash is opened from the root key; any other below the
    // current key when one is open, else below the root key. With CanCreate every missing key
    // along the path is created. On success the key becomes the current key.
    bool OpenKey(const QString& Key, bool CanCreate);
    void CloseKey();
    bool HasCurrentKey() const { return m_currentPath.has_value(); }
    // The current key's path below the root key, in the spelling the store keeps.
    QString CurrentPath() const;
    // Whether the key exists, addressed as OpenKey addresses it; nothing is opened or created.
    bool KeyExists(const QString& Key);

    bool ValueExists(const QString& Name);
    // The value's type, or REG_NONE when there is no such value.
    quint32 GetDataType(const QString& Name);
    // The text of a REG_SZ or REG_EXPAND_SZ value up to its first null; an empty text for a
    // value without data (or no value). Raises ERegistryError for a value of another type.
    QString ReadString(const QString& Name);

    // The writes store into the current key, replacing any value of that name; they raise
    // ERegistryError when no key is open, the name cannot be stored or the store fails.
    void WriteString(const QString& Name, const QString& Value);
    void WriteExpandString(const QString& Name, const QString& Value);
    void WriteInteger(const QString& Name, qint32 Value); // a REG_DWORD value
    void WriteBinaryData(const QString& Name, const QByteArray& Data);
    void WriteValue(const QString& Name, quint32 Type, const QByteArray& Data);

private:
    TRegistryStore& Store();
    // The absolute path that a key text addresses; empty when the text is not a key path.
    std::optional<QStringList> Resolve(const QString& Key) const;
    std::optional<TRegistryValue> CurrentValue(const QString& Name);

    TRegistryRootKey m_rootKey = TRegistryRootKey::CurrentUser;
    std::optional<QStringList> m_currentPath;
    std::unique_ptr<TRegistryStore> m_stores[2];
};
