/*
 * Holds the registry keys in memory. Each node owns its subkeys and its values in insertion order,
 * and keeps a hash from the case-folded name to each item's position, so lookups ignore letter
 * case while the first spelling is kept. Removals rebuild these indexes because positions shift.
 * The text helpers convert between QString and null-terminated UTF-16LE data.
 */
#include "platform/registry/RegistryTree.h"

QByteArray RegistryDataFromText(const QString& Text)
{
    QByteArray data;
    // "Hi" becomes 48 00 69 00 00 00.
    data.reserve((Text.size() + 1) * 2);
    for (QChar c : Text) {
        data.append(char(c.unicode() & 0xFF));
        data.append(char(c.unicode() >> 8));
    }
    data.append(2, '\0');
    return data;
}

QString RegistryTextFromData(const QByteArray& Data)
{
    QString text;
    text.reserve(Data.size() / 2);
    // Reading stops at the first null unit. An odd trailing byte is ignored.
    for (qsizetype i = 0; i + 1 < Data.size(); i += 2) {
        const char16_t unit = char16_t(quint8(Data[i]) | (quint8(Data[i + 1]) << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

bool SameRegistryName(const QString& A, const QString& B)
{
    return RegistryNameKey(A) == RegistryNameKey(B);
}

QString RegistryNameKey(const QString& Name)
{
    // Case folding makes "Setup" and "SETUP" name the same key or value.
    return Name.toCaseFolded();
}

TRegistryKeyNode::TRegistryKeyNode(const QString& Name) : m_name(Name)
{}

TRegistryKeyNode* TRegistryKeyNode::Child(const QString& Name) const
{
    const auto it = m_childIndex.constFind(RegistryNameKey(Name));
    return it == m_childIndex.cend() ? nullptr : m_children[size_t(*it)].get();
}

TRegistryKeyNode& TRegistryKeyNode::EnsureChild(const QString& Name)
{
    if (TRegistryKeyNode* existing = Child(Name))
        return *existing;
    // The index is recorded before push_back, so it equals the new child's position.
    m_childIndex.insert(RegistryNameKey(Name), qsizetype(m_children.size()));
    m_children.push_back(std::make_unique<TRegistryKeyNode>(Name));
    return *m_children.back();
}

bool TRegistryKeyNode::RemoveChild(const QString& Name)
{
    const auto it = m_childIndex.constFind(RegistryNameKey(Name));
    if (it == m_childIndex.cend())
        return false;
    // Erasing shifts every later child down one place, so the whole index is rebuilt.
    m_children.erase(m_children.begin() + *it);
    m_childIndex.clear();
    for (size_t i = 0; i < m_children.size(); ++i)
        m_childIndex.insert(RegistryNameKey(m_children[i]->m_name), qsizetype(i));
    return true;
}

TRegistryKeyNode* TRegistryKeyNode::Find(const QStringList& Path)
{
    TRegistryKeyNode* node = this;
    for (const QString& part : Path) {
        node = node->Child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

const TRegistryKeyNode* TRegistryKeyNode::Find(const QStringList& Path) const
{
    // The non-const Find does not modify the tree, so the cast only reuses its loop.
    return const_cast<TRegistryKeyNode*>(this)->Find(Path);
}

TRegistryKeyNode& TRegistryKeyNode::EnsurePath(const QStringList& Path)
{
    TRegistryKeyNode* node = this;
    for (const QString& part : Path)
        node = &node->EnsureChild(part);
    return *node;
}

const TRegistryValue* TRegistryKeyNode::Value(const QString& Name) const
{
    const auto it = m_valueIndex.constFind(RegistryNameKey(Name));
    return it == m_valueIndex.cend() ? nullptr : &m_values[*it];
}

bool TRegistryKeyNode::SetValue(const TRegistryValue& Value)
{
    const QString key = RegistryNameKey(Value.Name);
    const auto it = m_valueIndex.constFind(key);
    if (it == m_valueIndex.cend()) {
        m_valueIndex.insert(key, m_values.size());
        m_values.append(Value);
        return true;
    }
    TRegistryValue& stored = m_values[*it];
    // Returns false when nothing changed, so callers can skip a write. The name keeps the spelling
    // it was first stored with.
    if (stored.Type == Value.Type && stored.Data == Value.Data)
        return false;
    stored.Type = Value.Type;
    stored.Data = Value.Data;
    return true;
}

bool TRegistryKeyNode::RemoveValue(const QString& Name)
{
    const auto it = m_valueIndex.constFind(RegistryNameKey(Name));
    if (it == m_valueIndex.cend())
        return false;
    // The same rebuild as for children, since later values move down one position.
    m_values.removeAt(*it);
    m_valueIndex.clear();
    for (qsizetype i = 0; i < m_values.size(); ++i)
        m_valueIndex.insert(RegistryNameKey(m_values[i].Name), i);
    return true;
}
