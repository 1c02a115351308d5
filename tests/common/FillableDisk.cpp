#include "tests/common/FillableDisk.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

FillableDisk::FillableDisk(const QString& Folder, const char* Size) : m_folder(Folder)
{
    const QByteArray options = QByteArray("size=") + Size + ",mode=0700";
    if (::geteuid() == 0)
        m_mounted = ::mount("tmpfs", QFile::encodeName(Folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

FillableDisk::~FillableDisk()
{
    Free();
    // Detached, so that a file the program left open does not keep the mount.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void FillableDisk::Fill(qint64 LeaveFree)
{
    if (!m_mounted) {
        m_limit.emplace(0);
        return;
    }
    const int fd = ::open(QFile::encodeName(FillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0) << qt_error_string(errno).toStdString();
    // Big pieces first, then smaller ones down to single bytes, until not one more byte fits, or
    // until only what is to be left is left.
    static const char block[65536] = {};
    const auto fits = [this, LeaveFree](size_t Piece) {
        return LeaveFree == 0 || FreeBytes() - qint64(Piece) >= LeaveFree;
    };
    for (size_t piece = sizeof(block); piece > 0; piece /= 16) {
        while (fits(piece) && ::write(fd, block, piece) > 0) {
        }
    }
    if (LeaveFree == 0) {
        EXPECT_EQ(errno, ENOSPC) << qt_error_string(errno).toStdString();
    }
    ::close(fd);
}

qint64 FillableDisk::FreeBytes() const
{
    struct statvfs status = {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &status) != 0)
        return -1;
    return qint64(status.f_bavail) * qint64(status.f_frsize);
}

void FillableDisk::Free()
{
    m_limit.reset();
    if (m_mounted)
        QFile::remove(FillerPath());
}

QString FillableDisk::Reason() const
{
    return qt_error_string(m_mounted ? ENOSPC : EFBIG);
}

QString FillableDisk::FillerPath() const
{
    return m_folder + QStringLiteral("/filler");
}
