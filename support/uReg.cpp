/*
 * Maps the settings component onto a file-backed registry object, and turns every typed read and
 * write into a text value under root\Path\Section. Reads go through ReadText, which opens the
 * section's key by absolute path without creating it. A missing key, a missing value or an
 * exception makes ReadText return false, so each typed reader falls back to its default;
 * ReadNumber adds integer parsing on top. Every write ends in WriteString, which opens the key
 * with creation allowed, writes and closes it. WriteString keeps only the first failure in
 * m_WriteError, until Open clears it.
 */
#include "support/uReg.h"

#include "support/QmsShared.h"

#include <algorithm>

namespace {

// Clamp(250, 1, 100) takes max(250, 1) = 250, then min(250, 100) = 100. Clamp(0, 1, 100) gives 1.
qint32 Clamp(qint32 Value, qint32 MinValue, qint32 MaxValue)
{
    // Not std::clamp: a range with MinValue above MaxValue gives MaxValue.
    return std::min(std::max(Value, MinValue), MaxValue);
}

} // namespace

// The registry object is owned for the component's whole life. The root starts as CurrentUser, so
// Root() reports rHKEY_CURRENT_USER until SetRoot changes it.
TCustomRegistry::TCustomRegistry(QObject* AOwner) : QObject(AOwner), m_Registry(std::make_unique<TFileRegistry>())
{
    m_Registry->SetRootKey(TRegistryRootKey::CurrentUser);
}

TCustomRegistry::~TCustomRegistry() = default;

TRoot TCustomRegistry::Root() const
{
    // Any root key other than CurrentUser reports as rHKEY_LOCAL_MACHINE.
    return m_Registry->RootKey() == TRegistryRootKey::CurrentUser ? rHKEY_CURRENT_USER : rHKEY_LOCAL_MACHINE;
}

void TCustomRegistry::SetRoot(TRoot Value)
{
    // Every TRoot value other than rHKEY_CURRENT_USER selects LocalMachine.
    m_Registry->SetRootKey(Value == rHKEY_CURRENT_USER ? TRegistryRootKey::CurrentUser
                                                       : TRegistryRootKey::LocalMachine);
}

bool TCustomRegistry::Open()
{
    // A new run of writes starts here: the first write that fails after this point becomes
    // WriteError.
    m_WriteError.clear();
    // Addressed relatively: below the current key when one is open.
    try {
        // OpenKey is called with creation off, so a missing key gives false; an exception from the
        // store also ends as false.
        return m_Registry->OpenKey(BasePath() + m_Section, false);
    } catch (const std::exception&) {
        return false;
    }
}

void TCustomRegistry::Close()
{
    m_Registry->CloseKey();
}

bool TCustomRegistry::ReadBoolean(const QString& Section, const QString& KeyName, bool DefaultValue)
{
    qint32 number = 0;
    // Any stored number above zero counts as true: "1" and "5" read true, "0" and "-3" read false.
    // A missing value, or text that is no integer, gives DefaultValue.
    return ReadNumber(Section, KeyName, number) ? number > 0 : DefaultValue;
}

bool TCustomRegistry::ReadBoolean(const QString& Section, const TKeyValueSettings_Boolean& Settings)
{
    return ReadBoolean(Section, Settings.KeyName, Settings.DefaultValue);
}

void TCustomRegistry::WriteBoolean(const QString& Section, const QString& KeyName, bool KeyValue)
{
    // Booleans are stored as the text "1" or "0", which ReadBoolean parses back through
    // ReadNumber.
    WriteString(Section, KeyName, KeyValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TCustomRegistry::WriteBoolean(const QString& Section, const TKeyValueSettings_Boolean& Settings, bool KeyValue)
{
    WriteBoolean(Section, Settings.KeyName, KeyValue);
}

qint32 TCustomRegistry::ReadInteger(const QString& Section, const QString& KeyName, qint32 DefaultValue)
{
    qint32 number = 0;
    // A value that exists but fails TryTextToInt32 also gives DefaultValue, not zero.
    return ReadNumber(Section, KeyName, number) ? number : DefaultValue;
}

qint32 TCustomRegistry::ReadInteger(const QString& Section, const QString& KeyName, qint32 DefaultValue,
                                    qint32 MinValue, qint32 MaxValue)
{
    // The default is clamped too: with DefaultValue 0 and range 1..10, a missing value reads as 1.
    return Clamp(ReadInteger(Section, KeyName, DefaultValue), MinValue, MaxValue);
}

qint32 TCustomRegistry::ReadInteger(const QString& Section, const TKeyValueSettings_Integer& Settings)
{
    return ReadInteger(Section, Settings.KeyName, Settings.DefaultValue, Settings.MinValue, Settings.MaxValue);
}

QString TCustomRegistry::ReadIntegerAsString(const QString& Section, const QString& KeyName, qint32 DefaultValue,
                                             qint32 MinValue, qint32 MaxValue)
{
    // The text of the clamped number: a stored "250" with range 1..100 gives "100".
    return QString::number(ReadInteger(Section, KeyName, DefaultValue, MinValue, MaxValue));
}

QString TCustomRegistry::ReadIntegerAsString(const QString& Section, const TKeyValueSettings_Integer& Settings)
{
    return ReadIntegerAsString(Section, Settings.KeyName, Settings.DefaultValue, Settings.MinValue, Settings.MaxValue);
}

void TCustomRegistry::WriteInteger(const QString& Section, const QString& KeyName, qint32 KeyValue)
{
    WriteString(Section, KeyName, QString::number(KeyValue));
}

void TCustomRegistry::WriteInteger(const QString& Section, const QString& KeyName, qint32 KeyValue, qint32 MinValue,
                                   qint32 MaxValue)
{
    // The value is clamped before it is stored, so with range 0..60 a KeyValue of 75 is stored as
    // "60".
    WriteInteger(Section, KeyName, Clamp(KeyValue, MinValue, MaxValue));
}

void TCustomRegistry::WriteInteger(const QString& Section, const TKeyValueSettings_Integer& Settings, qint32 KeyValue)
{
    WriteInteger(Section, Settings.KeyName, KeyValue, Settings.MinValue, Settings.MaxValue);
}

void TCustomRegistry::WriteIntegerAsString(const QString& Section, const QString& KeyName, const QString& KeyValue,
                                           qint32 MinValue, qint32 MaxValue)
{
    qint32 number = 0;
    // Text that does not parse as a 32-bit integer is dropped without any write, so the stored
    // value and WriteError both stay as they were.
    if (TryTextToInt32(KeyValue, number))
        WriteInteger(Section, KeyName, number, MinValue, MaxValue);
}

void TCustomRegistry::WriteIntegerAsString(const QString& Section, const TKeyValueSettings_Integer& Settings,
                                           const QString& KeyValue)
{
    WriteIntegerAsString(Section, Settings.KeyName, KeyValue, Settings.MinValue, Settings.MaxValue);
}

QString TCustomRegistry::ReadString(const QString& Section, const QString& KeyName, const QString& DefaultValue)
{
    QString text;
    // Only an existing value that reads as text replaces DefaultValue; a stored empty text comes
    // back empty, not as the default.
    return ReadText(Section, KeyName, text) ? text : DefaultValue;
}

QString TCustomRegistry::ReadString(const QString& Section, const TKeyValueSettings_String& Settings)
{
    return ReadString(Section, Settings.KeyName, Settings.DefaultValue);
}

void TCustomRegistry::WriteString(const QString& Section, const QString& KeyName, const QString& KeyValue)
{
    // A write that fails leaves the stored value as it was; nobody is told, unless they ask.
    QString failure;
    try {
        // The absolute path from KeyPath makes this open independent of whichever key is current.
        // CloseKey afterwards leaves no key open.
        if (m_Registry->OpenKey(KeyPath(Section), true)) {
            m_Registry->WriteString(KeyName, KeyValue);
            m_Registry->CloseKey();
        } else {
            // The message names the full path, with its leading backslash.
            failure = QStringLiteral("the key %1 cannot be created").arg(KeyPath(Section));
        }
    } catch (const std::exception& E) {
        failure = QString::fromUtf8(E.what());
    }
    // failure is empty when the write succeeded, so a later success never clears an earlier
    // failure.
    if (m_WriteError.isEmpty())
        m_WriteError = failure;
}

void TCustomRegistry::WriteString(const QString& Section, const TKeyValueSettings_String& Settings,
                                  const QString& KeyValue)
{
    WriteString(Section, Settings.KeyName, KeyValue);
}

QString TCustomRegistry::BasePath() const
{
    // An empty Path addresses the section from the root key.
    return m_Path.isEmpty() || m_Path.endsWith(QLatin1Char('\\')) ? m_Path : m_Path + QLatin1Char('\\');
}

// With Path "Software\App" and Section "Ports" the result is "\Software\App\Ports".
QString TCustomRegistry::KeyPath(const QString& Section) const
{
    // The leading backslash addresses the key from the root key, whatever key is open.
    return QLatin1Char('\\') + BasePath() + Section;
}

bool TCustomRegistry::ReadText(const QString& Section, const QString& KeyName, QString& Text)
{
    try {
        // A missing key or value leaves the key open (if any) until the next operation.
        if (!m_Registry->OpenKey(KeyPath(Section), false) || !m_Registry->ValueExists(KeyName))
            return false;
        // Text is assigned only after ReadString returns, so when it throws the caller's variable
        // is left untouched.
        Text = m_Registry->ReadString(KeyName);
        m_Registry->CloseKey();
        return true;
    } catch (const std::exception&) {
        return false; // a value that is not text
    }
}

bool TCustomRegistry::ReadNumber(const QString& Section, const QString& KeyName, qint32& Value)
{
    QString text;
    // Both steps must succeed: a missing value, or text such as "abc" or "", makes the caller use
    // its default.
    return ReadText(Section, KeyName, text) && TryTextToInt32(text, Value);
}
