/*
 * Keeps a registry-like tree of keys and typed values in a file store, with one store per root key
 * made on first use. Key names are backslash-separated. Resolve turns a name into a list of parts:
 * absolute when it has a leading backslash, otherwise relative to the open key. Values are read
 * and written only under the open key, so OpenKey must succeed before any Write call. Writes go
 * through the store's Modify, which hands over the root node to change.
 */
#include "platform/registry/FileRegistry.h"

#include <algorithm>

namespace {

// Names that would break a line of the store file, or could not be written as UTF-8, are
// refused, as the registry refuses a backslash in a key name.
bool IsStorableName(const QString& Name)
{
    // A lone surrogate has no UTF-8 form, so such a name is refused.
    if (!Name.isValidUtf16())
        return false;
    for (QChar c : Name)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0))
            return false;
    return true;
}

// The path as the store spells it; false when a key along it is missing.
bool StoredSpelling(const TRegistryKeyNode& Root, const QStringList& Path, QStringList& Stored)
{
    Stored.clear();
    const TRegistryKeyNode* node = &Root;
    for (const QString& part : Path) {
        node = node->Child(part);
        if (!node)
            return false;
        // The node's own name is taken, not the part asked for, since the two may be spelt
        // differently.
        Stored.append(node->Name());
    }
    return true;
}

} // namespace

QString RegistryRootKeyName(TRegistryRootKey Root)
{
    return Root == TRegistryRootKey::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                                 : QStringLiteral("HKEY_LOCAL_MACHINE");
}

TFileRegistry::TFileRegistry() = default;

TFileRegistry::~TFileRegistry()
{
    CloseKey();
}

void TFileRegistry::SetRootKey(TRegistryRootKey Root)
{
    if (Root == m_rootKey)
        return;
    CloseKey();
    m_rootKey = Root;
}

bool TFileRegistry::OpenKey(const QString& Key, bool CanCreate)
{
    const std::optional<QStringList> path = Resolve(Key);
    if (!path)
        return false;
    // The current key keeps the spelling of the store, so that relative opens build on it.
    QStringList stored;
    // An existing key opens without a write, and its names are not checked.
    if (StoredSpelling(Store().RootKey(), *path, stored)) {
        m_currentPath = stored;
        return true;
    }
    // Names are checked only when keys are to be created.
    if (!CanCreate || !std::all_of(path->begin(), path->end(), IsStorableName))
        return false;
    try {
        Store().Modify([&](TRegistryKeyNode& Root) {
            // The tree is looked at again inside Modify, because the store may have changed since
            // the lookup above; missing reports whether a key was created.
            const bool missing = !Root.Find(*path);
            Root.EnsurePath(*path);
            StoredSpelling(Root, *path, stored);
            return missing;
        });
    } catch (const ERegistryError&) {
        return false;
    }
    m_currentPath = stored;
    return true;
}

void TFileRegistry::CloseKey()
{
    m_currentPath.reset();
}

QString TFileRegistry::CurrentPath() const
{
    return m_currentPath ? m_currentPath->join(QLatin1Char('\\')) : QString();
}

bool TFileRegistry::KeyExists(const QString& Key)
{
    const std::optional<QStringList> path = Resolve(Key);
    return path && Store().RootKey().Find(*path);
}

bool TFileRegistry::ValueExists(const QString& Name)
{
    return CurrentValue(Name).has_value();
}

quint32 TFileRegistry::GetDataType(const QString& Name)
{
    const std::optional<TRegistryValue> value = CurrentValue(Name);
    return value ? value->Type : quint32(REG_NONE);
}

QString TFileRegistry::ReadString(const QString& Name)
{
    const std::optional<TRegistryValue> value = CurrentValue(Name);
    // Empty data reads as empty text whatever its type; only non-empty data of another type
    // throws.
    if (!value || value->Data.isEmpty())
        return QString();
    if (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ)
        throw ERegistryError(QStringLiteral("the value %1 is not text").arg(Name));
    return RegistryTextFromData(value->Data);
}

void TFileRegistry::WriteString(const QString& Name, const QString& Value)
{
    WriteValue(Name, REG_SZ, RegistryDataFromText(Value));
}

void TFileRegistry::WriteExpandString(const QString& Name, const QString& Value)
{
    WriteValue(Name, REG_EXPAND_SZ, RegistryDataFromText(Value));
}

void TFileRegistry::WriteInteger(const QString& Name, qint32 Value)
{
    QByteArray data;
    // Little-endian: -2 becomes the bytes FE FF FF FF.
    for (int shift = 0; shift < 32; shift += 8)
        data.append(char((quint32(Value) >> shift) & 0xFF));
    WriteValue(Name, REG_DWORD, data);
}

void TFileRegistry::WriteBinaryData(const QString& Name, const QByteArray& Data)
{
    WriteValue(Name, REG_BINARY, Data);
}

void TFileRegistry::WriteValue(const QString& Name, quint32 Type, const QByteArray& Data)
{
    if (!m_currentPath)
        throw ERegistryError(QStringLiteral("no key is open for the value %1").arg(Name));
    if (!IsStorableName(Name))
        throw ERegistryError(QStringLiteral("the value name %1 cannot be stored").arg(Name));
    const std::optional<TRegistryValue> old = CurrentValue(Name);
    if (old && old->Type == Type && old->Data == Data)
        return; // the file holds it already
    const QStringList path = *m_currentPath;
    Store().Modify([&](TRegistryKeyNode& Root) {
        // Another instance may have removed the key meanwhile; the value is kept all the same.
        return Root.EnsurePath(path).SetValue({Name, Type, Data});
    });
}

TRegistryStore& TFileRegistry::Store()
{
    // Slot 0 holds the current user's store and slot 1 the local machine's, so switching roots
    // back and forth keeps both.
    std::unique_ptr<TRegistryStore>& slot = m_stores[m_rootKey == TRegistryRootKey::CurrentUser ? 0 : 1];
    if (!slot)
        slot = std::make_unique<TRegistryStore>(RegistryRootKeyName(m_rootKey));
    return *slot;
}

std::optional<QStringList> TFileRegistry::Resolve(const QString& Key) const
{
    QString text = Key;
    QStringList path;
    // With A\B open, "C\D" gives A,B,C,D, "\C" gives C, and "C\" gives A,B,C; only one leading and
    // one trailing backslash are stripped.
    if (text.startsWith(QLatin1Char('\\')))
        text.remove(0, 1);
    else if (m_currentPath)
        path = *m_currentPath;
    if (text.endsWith(QLatin1Char('\\')))
        text.chop(1);
    // An empty name means the open key, or the root when none is open.
    if (text.isEmpty())
        return path;
    const QStringList parts = text.split(QLatin1Char('\\'));
    // A doubled backslash leaves an empty part, and such a name resolves to nothing.
    if (parts.contains(QString()))
        return std::nullopt;
    return path + parts;
}

std::optional<TRegistryValue> TFileRegistry::CurrentValue(const QString& Name)
{
    if (!m_currentPath)
        return std::nullopt;
    // The open key may have been removed from the store since it was opened; then no value is
    // found.
    const TRegistryKeyNode* key = Store().RootKey().Find(*m_currentPath);
    const TRegistryValue* value = key ? key->Value(Name) : nullptr;
    return value ? std::optional<TRegistryValue>(*value) : std::nullopt;
}
