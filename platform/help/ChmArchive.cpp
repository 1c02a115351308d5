#include "platform/help/ChmArchive.h"

#include "platform/user/FileSystemCalls.h"

#include <QFile>
#include <QtEndian>
#include <chm_lib.h>

namespace {

// A help file is small; anything claiming more than this is damaged and is not read.
constexpr quint64 MaxObjectSize = 64ull * 1024 * 1024;

// Record codes of the "#SYSTEM" object that the help compiler writes.
constexpr quint16 SystemDefaultTopic = 2;
constexpr quint16 SystemTitle = 3;

bool ResolveObject(chmFile* File, const QString& ObjectPath, chmUnitInfo& Info)
{
    const QByteArray path = ChmArchive::ObjectPath(ObjectPath).toUtf8();
    if (File == nullptr || path.size() > CHM_MAX_PATHLEN)
        return false;
    return chm_resolve_object(File, path.constData(), &Info) == CHM_RESOLVE_SUCCESS;
}

// chmlib reads a file that was cut short (an interrupted copy or download) without noticing
// and hands out zeros for the missing part as page data. The file's header states the whole
// file's length: in the first header section, whose place the header table at 0x38 gives.
bool IsComplete(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(0x58);
    if (header.size() < 0x58 || !header.startsWith("ITSF"))
        return false;
    const quint64 sectionOffset = qFromLittleEndian<quint64>(header.constData() + 0x38);
    if (sectionOffset > quint64(file.size()) || !file.seek(qint64(sectionOffset)))
        return false;
    const QByteArray section = file.read(16);
    if (section.size() < 16)
        return false;
    return qFromLittleEndian<quint64>(section.constData() + 8) <= quint64(file.size());
}

// The text of a record: stored with a closing zero byte, which is not part of it.
QString RecordText(const QByteArray& Data)
{
    const qsizetype end = Data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? Data : Data.left(end));
}

} // namespace

ChmArchive::ChmArchive(const QString& FileName) : m_fileName(FileName)
{
    // chmlib opens the file without O_CLOEXEC; the new version that an update starts must not
    // inherit it and keep the replaced help file's space in use for as long as it runs.
    if (IsComplete(FileName))
        KeepOpenedFromPrograms([this, &FileName] { m_file = chm_open(QFile::encodeName(FileName).constData()); });
    if (m_file != nullptr)
        ReadSystemInformation();
}

ChmArchive::~ChmArchive()
{
    if (m_file != nullptr)
        chm_close(m_file);
}

QString ChmArchive::ObjectPath(const QString& Topic)
{
    QString path = Topic;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return path;
}

bool ChmArchive::Contains(const QString& ObjectPath) const
{
    chmUnitInfo info{};
    return ResolveObject(m_file, ObjectPath, info);
}

std::optional<QByteArray> ChmArchive::Read(const QString& ObjectPath) const
{
    chmUnitInfo info{};
    if (!ResolveObject(m_file, ObjectPath, info) || info.length > MaxObjectSize)
        return std::nullopt;
    QByteArray data(static_cast<qsizetype>(info.length), Qt::Uninitialized);
    if (info.length == 0)
        return data;
    const LONGINT64 read = chm_retrieve_object(m_file, &info, reinterpret_cast<unsigned char*>(data.data()), 0,
                                               static_cast<LONGINT64>(info.length));
    if (read != static_cast<LONGINT64>(info.length))
        return std::nullopt;
    return data;
}

// "#SYSTEM" holds a 32-bit version, then records of a 16-bit code, a 16-bit length and the
// data, all little-endian.
void ChmArchive::ReadSystemInformation()
{
    const std::optional<QByteArray> system = Read(QStringLiteral("/#SYSTEM"));
    if (!system)
        return;
    const QByteArray& data = *system;
    qsizetype position = 4;
    while (position + 4 <= data.size()) {
        const quint16 code = qFromLittleEndian<quint16>(data.constData() + position);
        const quint16 length = qFromLittleEndian<quint16>(data.constData() + position + 2);
        position += 4;
        if (position + length > data.size())
            break;
        const QByteArray record = data.mid(position, length);
        position += length;
        if (code == SystemDefaultTopic && !RecordText(record).isEmpty())
            m_defaultTopic = ObjectPath(RecordText(record));
        else if (code == SystemTitle)
            m_title = RecordText(record);
    }
}
