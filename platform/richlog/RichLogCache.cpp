#include "platform/richlog/RichLogCache.h"

#include "platform/user/AtomicSave.h"

#include <QFileDevice>
#include <QtEndian>

#include <cstring>

namespace {

constexpr char FragmentMagic[4] = {'Q', 'L', 'F', '1'};
constexpr qint64 ItemHeaderSize = 1 + 4 + 4 + 4;
// Fragments are written in slices of about this size, so that a large save does not hold a
// second copy of the document in memory.
constexpr qint64 WriteSlice = 1 << 20;

void AppendUInt32(QByteArray& Out, quint32 Value)
{
    char bytes[4];
    qToLittleEndian(Value, bytes);
    Out.append(bytes, 4);
}

quint32 UInt32At(const char* Data)
{
    return qFromLittleEndian<quint32>(Data);
}

bool ReadExactly(QIODevice& Device, char* Data, qint64 Size)
{
    qint64 done = 0;
    while (done < Size) {
        const qint64 got = Device.read(Data + done, Size - done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace

bool ReadLogFragment(QIODevice& Device, RichLogItems& Items)
{
    char header[8];
    if (!ReadExactly(Device, header, 8) || memcmp(header, FragmentMagic, 4) != 0)
        return false;
    const quint32 count = UInt32At(header + 4);
    RichLogItems fragment;
    QByteArray text;
    for (quint32 i = 0; i < count; ++i) {
        char itemHeader[ItemHeaderSize];
        if (!ReadExactly(Device, itemHeader, ItemHeaderSize))
            return false;
        const quint32 length = UInt32At(itemHeader + 9);
        // A length beyond the rest of the file is damage, not a reason to allocate it.
        if (!Device.isSequential() && qint64(length) > Device.bytesAvailable())
            return false;
        text.resize(qsizetype(length));
        if (!ReadExactly(Device, text.data(), length))
            return false;
        RichLogItem item;
        item.ParaStart = (itemHeader[0] & 1) != 0;
        item.StyleNo = qint32(UInt32At(itemHeader + 1));
        item.ParaNo = qint32(UInt32At(itemHeader + 5));
        item.Text = QString::fromUtf8(text);
        fragment.push_back(std::move(item));
    }
    std::move(fragment.begin(), fragment.end(), std::back_inserter(Items));
    return true;
}

bool WriteLogFragment(QIODevice& Device, const RichLogDocument& Document, const RichLogRange& Range, QString* Reason)
{
    // The count goes first, so that the fragment goes out in one write where it fits one slice.
    quint32 count = 0;
    Document.ForEachPiece(Range, [&count](const RichLogItem&, QStringView, bool) { ++count; });
    QByteArray out;
    out.append(FragmentMagic, 4);
    AppendUInt32(out, count);
    const qint64 start = Device.pos();
    bool ok = true;
    Document.ForEachPiece(Range, [&](const RichLogItem& item, QStringView text, bool paraStart) {
        const QByteArray utf8 = text.toUtf8();
        out.append(char(paraStart ? 1 : 0));
        AppendUInt32(out, quint32(item.StyleNo));
        AppendUInt32(out, quint32(item.ParaNo));
        AppendUInt32(out, quint32(utf8.size()));
        out.append(utf8);
        if (out.size() >= WriteSlice && ok) {
            ok = Device.write(out) == out.size();
            out.clear();
        }
    });
    if (ok)
        ok = Device.write(out) == out.size();
    if (ok)
        return true;
    auto* file = qobject_cast<QFileDevice*>(&Device);
    if (Reason != nullptr)
        *Reason = file != nullptr ? WriteFailureReason(*file) : Device.errorString();
    // Cut the part that was written off, so that later fragments stay readable.
    if (file != nullptr && file->resize(start))
        file->seek(start);
    return false;
}

bool ReadLogFragments(QIODevice& Device, RichLogItems& Items)
{
    while (!Device.atEnd()) {
        if (!ReadLogFragment(Device, Items))
            return false;
    }
    return true;
}
