/*
 * Keeps a tree of keys in memory, each with child keys and named values of a type and data,
 * matched by name without regard to case. It also converts text to and from the data of a string
 * value. Lookups walk a path of names one key at a time. The ensure calls create missing keys on
 * the way, and setValue and the remove calls report whether anything changed.
 */
#include "platform/RegistryTree.h"

#include <algorithm>

QByteArray RegistryDataFromText(const QString& Text)
{
    QByteArray data;
    data.reserve((Text.size() + 1) * 2);
    for (QChar c : Text) {
        // Each UTF-16 unit is stored low byte first, so "A" becomes 41 00, and two zero bytes end
        // the text.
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
    // Reads byte pairs low first and stops at the first zero unit or when fewer than two bytes
    // remain. For example, 41 00 42 00 00 00 gives "AB".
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
    return QString::compare(A, B, Qt::CaseInsensitive) == 0;
}

TRegistryKeyNode::TRegistryKeyNode(const QString& Name) : m_name(Name) {}

TRegistryKeyNode* TRegistryKeyNode::child(const QString& Name) const
{
    for (const auto& c : m_children)
        if (SameRegistryName(c->m_name, Name))
            return c.get();
    return nullptr;
}

TRegistryKeyNode& TRegistryKeyNode::ensureChild(const QString& Name)
{
    // An existing child is returned even when its name differs in case, and the stored name keeps
    // its first spelling.
    if (TRegistryKeyNode* existing = child(Name))
        return *existing;
    m_children.push_back(std::make_unique<TRegistryKeyNode>(Name));
    return *m_children.back();
}

bool TRegistryKeyNode::removeChild(const QString& Name)
{
    // Only the first child whose name matches is removed.
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [&](const auto& c) { return SameRegistryName(c->m_name, Name); });
    if (it == m_children.end())
        return false;
    m_children.erase(it);
    return true;
}

TRegistryKeyNode* TRegistryKeyNode::find(const QStringList& Path)
{
    TRegistryKeyNode* node = this;
    // An empty path gives this key itself.
    for (const QString& part : Path) {
        node = node->child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

const TRegistryKeyNode* TRegistryKeyNode::find(const QStringList& Path) const
{
    return const_cast<TRegistryKeyNode*>(this)->find(Path);
}

TRegistryKeyNode& TRegistryKeyNode::ensurePath(const QStringList& Path)
{
    TRegistryKeyNode* node = this;
    for (const QString& part : Path)
        node = &node->ensureChild(part);
    return *node;
}

const TRegistryValue* TRegistryKeyNode::value(const QString& Name) const
{
    for (const TRegistryValue& v : m_values)
        if (SameRegistryName(v.Name, Name))
            return &v;
    return nullptr;
}

bool TRegistryKeyNode::setValue(const TRegistryValue& Value)
{
    for (TRegistryValue& v : m_values) {
        if (!SameRegistryName(v.Name, Value.Name))
            continue;
        // Same type and data means nothing changes, and false tells the caller so. A change keeps
        // the stored name's spelling.
        if (v.Type == Value.Type && v.Data == Value.Data)
            return false;
        v.Type = Value.Type;
        v.Data = Value.Data;
        return true;
    }
    m_values.append(Value);
    return true;
}

bool TRegistryKeyNode::removeValue(const QString& Name)
{
    // Every value whose name matches is removed; the result is true when at least one was.
    return m_values.removeIf([&](const TRegistryValue& v) { return SameRegistryName(v.Name, Name); }) > 0;
}
