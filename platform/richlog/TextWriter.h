#pragma once

// Writes log items as UTF-8 text, one line per paragraph: a paragraph's pieces follow one
// another without a separator, and every paragraph ends with a line feed.

#include "platform/richlog/RichLogItemWriter.h"

#include <QIODevice>
#include <QString>

class TextItemWriter : public RichLogItemWriter
{
public:
    explicit TextItemWriter(QIODevice& Device) : m_device(Device) {}

    bool Write(const RichLogItem& Item, QStringView Text, bool ParaStart) override;
    bool Finish() override;

private:
    bool WriteOut();

    QIODevice& m_device;
    QString m_text;
    bool m_ok = true;
    bool m_lineOpen = false; // a paragraph has begun and waits for its line feed
};
