#include "tests/common/FillableDisk.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Room for a program's log history of a few thousand lines and its save at the close.
const char* const TmpfsOptions = "size=8m,mode=0700";

} // namespace

FillableDisk::FillableDisk(const QString& Folder) : m_folder(Folder)
{
    if (::geteuid() == 0)
        m_mounted = ::mount("tmpfs", QFile::encodeName(Folder).constData(), "tmpfs", 0, TmpfsOptions) == 0;
}

FillableDisk::~FillableDisk()
{
    Free();
    // Detached, so that a file the program left open does not keep the mount.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void FillableDisk::Fill()
{
    if (!m_mounted) {
        m_limit.emplace(0);
        return;
    }
    const int fd = ::open(QFile::encodeName(FillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0) << qt_error_string(errno).toStdString();
    // Big pieces first, then smaller ones down to single bytes, until not one more byte fits.
    static const char block[65536] = {};
    for (size_t piece = sizeof(block); piece > 0; piece /= 16) {
        while (::write(fd, block, piece) > 0) {
        }
    }
    EXPECT_EQ(errno, ENOSPC) << qt_error_string(errno).toStdString();
    ::close(fd);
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
