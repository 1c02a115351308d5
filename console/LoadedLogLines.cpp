#include "console/LoadedLogLines.h"

#include "console/LogItemsDigest.h"
#include "platform/richlog/RichLogDocument.h"

#include <algorithm>

QFile* LoadedLogLines::Open(const QString& FileName)
{
    Close();
    auto file = std::make_unique<QFile>(FileName);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    m_file = std::move(file);
    return m_file.get();
}

void LoadedLogLines::Close()
{
    m_file.reset();
    m_shown = 0;
    m_left = 0;
    m_ranges.clear();
    m_blocks.clear();
    m_missing = 0;
}

void LoadedLogLines::SetShown(qint64 Count)
{
    m_shown = Count;
    CloseWhenUnneeded();
}

qint64 LoadedLogLines::LeaveView(const RichLogDocument& View, qint64 Count, bool Cached, qint64 CacheOffset)
{
    const qint64 loaded = std::min(Count, m_shown);
    if (loaded <= 0)
        return 0;
    if (!Cached) {
        if (!m_ranges.empty() && m_ranges.back().End == m_left && m_ranges.back().CacheOffset == CacheOffset)
            m_ranges.back().End += loaded;
        else
            m_ranges.push_back(LoadedItemRange{CacheOffset, m_left, m_left + loaded});
        LogItemsDigest digest;
        for (qint32 i = 0; i < loaded; ++i)
            digest.Add(View.Item(i));
        m_blocks.push_back(LoadedItemBlock{m_left, m_left + loaded, digest.Result()});
    }
    m_left += loaded;
    m_shown -= loaded;
    // While a file loads the view keeps more than a block, so the file is never closed under it.
    CloseWhenUnneeded();
    return loaded;
}

qint64 LoadedLogLines::NoteMissing(qint64 Missing)
{
    const qint64 added = std::max<qint64>(0, Missing - m_missing);
    m_missing = std::max(m_missing, Missing);
    return added;
}

void LoadedLogLines::CloseWhenUnneeded()
{
    // Every loaded line is in the cache: the file would only hold space on the disk once it is
    // replaced.
    if (m_shown == 0 && m_ranges.empty())
        m_file.reset();
}
