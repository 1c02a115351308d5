#pragma once

// The texts of log items, in order, for comparing what a log view or a cache holds.

#include "platform/richlog/RichLogDocument.h"

#include <QStringList>

inline QStringList TextsOf(const RichLogItems& Items)
{
    QStringList texts;
    for (const RichLogItem& item : Items)
        texts << item.Text;
    return texts;
}

inline QStringList TextsOf(const RichLogDocument& Document)
{
    QStringList texts;
    for (qint32 i = 0; i < Document.ItemCount(); ++i)
        texts << Document.GetItemText(i);
    return texts;
}
