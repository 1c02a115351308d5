#pragma once

// The settings component: every setting is a text value in the registry store, below a root
// key, a base key path (Path) and a section. Reads fall back to a default, writes create the
// keys they need, and no operation reports a failure; the first write that failed since Open can
// be asked for (WriteError).
//
// Value format: every value is a REG_SZ text; a Boolean is "1" or "0", an integer its decimal
// text ("502", "0", "-5"), a string the text itself. Reads also take REG_EXPAND_SZ values as they
// stand; a value of another type reads as the default (one without any data as an empty text).

#include "platform/registry/FileRegistry.h"

#include <QObject>
#include <QString>
#include <memory>

enum TRoot : quint8
{
    rHKEY_CURRENT_USER = 0,
    rHKEY_LOCAL_MACHINE = 1,
};

// One stored setting each; callers keep constant tables of them.
struct TKeyValueSettings_Boolean
{
    bool DefaultValue = false;
    QString KeyName;
};

struct TKeyValueSettings_Integer
{
    qint32 DefaultValue = 0;
    qint32 MinValue = 0;
    qint32 MaxValue = 0;
    QString KeyName;
};

struct TKeyValueSettings_String
{
    QString DefaultValue;
    QString KeyName;
};

class TCustomRegistry : public QObject
{
    Q_OBJECT

public:
    explicit TCustomRegistry(QObject* AOwner = nullptr);
    ~TCustomRegistry() override;

    // The base key path below the root key, without a leading backslash.
    QString Path() const { return m_Path; }
    void SetPath(const QString& Value) { m_Path = Value; }
    TRoot Root() const;
    void SetRoot(TRoot Value);
    // The subkey that Open adds to Path; the reads and writes take their own section instead.
    QString Section() const { return m_Section; }
    void SetSection(const QString& Value) { m_Section = Value; }
    // The component's free-use number.
    qint64 Tag() const { return m_Tag; }
    void SetTag(qint64 Value) { m_Tag = Value; }

    bool Open();
    void Close();
    // Why the first write since Open failed, as the store tells it; empty while every one was
    // stored.
    QString WriteError() const { return m_WriteError; }

    bool ReadBoolean(const QString& Section, const QString& KeyName, bool DefaultValue);
    bool ReadBoolean(const QString& Section, const TKeyValueSettings_Boolean& Settings);
    void WriteBoolean(const QString& Section, const QString& KeyName, bool KeyValue);
    void WriteBoolean(const QString& Section, const TKeyValueSettings_Boolean& Settings, bool KeyValue);
    qint32 ReadInteger(const QString& Section, const QString& KeyName, qint32 DefaultValue);
    qint32 ReadInteger(const QString& Section, const QString& KeyName, qint32 DefaultValue, qint32 MinValue,
                       qint32 MaxValue);
    qint32 ReadInteger(const QString& Section, const TKeyValueSettings_Integer& Settings);
    QString ReadIntegerAsString(const QString& Section, const QString& KeyName, qint32 DefaultValue, qint32 MinValue,
                                qint32 MaxValue);
    QString ReadIntegerAsString(const QString& Section, const TKeyValueSettings_Integer& Settings);
    void WriteInteger(const QString& Section, const QString& KeyName, qint32 KeyValue);
    void WriteInteger(const QString& Section, const QString& KeyName, qint32 KeyValue, qint32 MinValue,
                      qint32 MaxValue);
    void WriteInteger(const QString& Section, const TKeyValueSettings_Integer& Settings, qint32 KeyValue);
    void WriteIntegerAsString(const QString& Section, const QString& KeyName, const QString& KeyValue, qint32 MinValue,
                              qint32 MaxValue);
    void WriteIntegerAsString(const QString& Section, const TKeyValueSettings_Integer& Settings,
                              const QString& KeyValue);
    QString ReadString(const QString& Section, const QString& KeyName, const QString& DefaultValue);
    QString ReadString(const QString& Section, const TKeyValueSettings_String& Settings);
    void WriteString(const QString& Section, const QString& KeyName, const QString& KeyValue);
    void WriteString(const QString& Section, const TKeyValueSettings_String& Settings, const QString& KeyValue);

private:
    QString m_Path;
    QString m_Section;
    qint64 m_Tag = 0;
    QString m_WriteError;

public:
    // The registry object: the root key and at most one open key, the current key.
    std::unique_ptr<TFileRegistry> m_Registry;

private:
    QString BasePath() const;
    QString KeyPath(const QString& Section) const;
    bool ReadText(const QString& Section, const QString& KeyName, QString& Text);
    bool ReadNumber(const QString& Section, const QString& KeyName, qint32& Value);
};

// The component as forms use it: Path, Root, Name, Section and Tag are its properties.
class TReg : public TCustomRegistry
{
    Q_OBJECT
    Q_PROPERTY(QString Path READ Path WRITE SetPath)
    Q_PROPERTY(TRoot Root READ Root WRITE SetRoot)
    Q_PROPERTY(QString Name READ objectName WRITE setObjectName)
    Q_PROPERTY(QString Section READ Section WRITE SetSection)
    Q_PROPERTY(qint64 Tag READ Tag WRITE SetTag)

public:
    using TCustomRegistry::TCustomRegistry;
};
