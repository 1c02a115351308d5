// A save in progress holds a lock on its temporary file, so that a console starting meanwhile
// tells it from one that a killed save left behind.

#include "platform/user/AtomicSave.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TEST(AtomicSave, TemporaryFileIsLockedWhileTheSaveRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSaveFile file(dir.filePath(QStringLiteral("log.rtf")));
    ASSERT_TRUE(OpenSaveFile(file));
    ASSERT_EQ(file.write("{\\rtf1 }"), 8);
    // Another open of the same file, as another process makes it; the temporary file may have
    // no name, so it is reached through this process's descriptor.
    const QByteArray other = "/proc/self/fd/" + QByteArray::number(file.handle());
    const int fd = ::open(other.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the save holds its file";
    ASSERT_TRUE(CommitSaveFile(file, true));
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a finished save holds nothing";
    ::close(fd);
}
