// The help file that the build compiles, read back through chmlib as the help window reads it.

#include "platform/help/ChmArchive.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

// Both the fixture and the truncation test read this one path, so a build without chmcmd makes all
// of them skip instead of fail.
QString BuiltHelpFilePath()
{
    return BinaryPath(QStringLiteral("bin/TVPRO_MB.chm"));
}

class BuiltHelpFile : public ::testing::Test
{
protected:
    // GTEST_SKIP and a failed ASSERT in SetUp both stop the test body from running, so no test
    // touches a missing file or a null or closed archive.
    void SetUp() override
    {
        if (!QFile::exists(BuiltHelpFilePath()))
            GTEST_SKIP() << "no help file was built (chmcmd missing)";
        archive = std::make_unique<ChmArchive>(BuiltHelpFilePath());
        ASSERT_TRUE(archive->IsOpen());
    }

    // The archive stays open for the whole test; the descriptor test finds the help file among
    // this process's open descriptors only because this member holds it.
    std::unique_ptr<ChmArchive> archive;
};

// The new version that an update starts would otherwise keep the replaced help file open.
TEST_F(BuiltHelpFile, StaysOpenOnlyInThisProgramNotInThoseItStarts)
{
    // canonicalFilePath resolves symbolic links, so it compares equal to the fully resolved
    // targets that the /proc/self/fd links carry.
    const QString helpFile = QFileInfo(BuiltHelpFilePath()).canonicalFilePath();
    qint32 held = 0;
    // Each entry is named by its descriptor number and links to what that descriptor opened;
    // QDir::System also lists links whose target is no regular file, such as sockets and pipes.
    for (const QFileInfo& entry :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System)) {
        if (entry.symLinkTarget() != helpFile)
            continue;
        ++held;
        // F_GETFD returns the descriptor flags, or -1 on error; FD_CLOEXEC closes the descriptor
        // on exec, so a program started through exec does not inherit it.
        const int flags = ::fcntl(entry.fileName().toInt(), F_GETFD);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0) << "descriptor " << entry.fileName().toStdString();
    }
    // Without this, a help file that no descriptor holds would pass the loop above without a
    // single check.
    EXPECT_GT(held, 0) << "the help file is not held open";
}

TEST_F(BuiltHelpFile, HoldsTheContentsPageAsItsDefaultTopic)
{
    // The default topic carries a leading slash, while Read below takes the bare name.
    EXPECT_EQ(archive->DefaultTopic(), QStringLiteral("/HLP_CONTENTS.htm"));
    EXPECT_EQ(archive->Title(), QStringLiteral("Quellmark Tellvane Pro for Modbus Devices"));
    const std::optional<QByteArray> page = archive->Read(QStringLiteral("HLP_CONTENTS.htm"));
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(page->contains("Step 1: Choosing the connection"));
}

TEST_F(BuiltHelpFile, ReadsEverySourcePageUnchanged)
{
    const QDir sources(SourcePath(QStringLiteral("help")));
    const QStringList pages = sources.entryList({QStringLiteral("*.htm")}, QDir::Files);
    // At least five pages, so an empty or wrongly located source folder cannot pass by comparing
    // nothing.
    ASSERT_GE(pages.size(), 5);
    for (const QString& name : pages) {
        QFile source(sources.filePath(name));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // The whole page must come back byte for byte, not only be present.
        EXPECT_EQ(archive->Read(name), std::optional<QByteArray>(source.readAll())) << name.toStdString();
    }
}

// A page, image or style sheet that a page refers to but the project file leaves out would
// show as a dead link or a missing picture only when a user clicks through.
TEST_F(BuiltHelpFile, EveryLinkImageAndStyleSheetOfEveryPageIsInside)
{
    // Captures an href or src value up to any '#' fragment. For example,
    // href="HLP_MENUS.htm#update" gives HLP_MENUS.htm. A value that begins with '#' (an anchor on
    // the same page) does not match, because the capture needs at least one other character first.
    const QRegularExpression reference(QStringLiteral(R"((?:href|src)="([^"#]+)(?:#[^"]*)?")"));
    const QStringList pages = QDir(SourcePath(QStringLiteral("help"))).entryList({QStringLiteral("*.htm")});
    for (const QString& name : pages) {
        // A page that cannot be read turns into empty text with no references; the previous test
        // already fails on such a page.
        const QString text = QString::fromUtf8(archive->Read(name).value_or(QByteArray()));
        for (const QRegularExpressionMatch& match : reference.globalMatch(text)) {
            const QString target = match.captured(1);
            // A colon marks a scheme such as https: or mailto:, which points outside the archive.
            if (target.contains(QLatin1Char(':')))
                continue; // web and mail addresses
            EXPECT_TRUE(archive->Contains(target)) << name.toStdString() << " -> " << target.toStdString();
        }
    }
}

TEST_F(BuiltHelpFile, PathsAreCaseInsensitiveAndTakeEitherSeparator)
{
    // Lookup ignores case and accepts an optional leading slash; the next line also shows that a
    // backslash works as a separator.
    EXPECT_TRUE(archive->Contains(QStringLiteral("/hlp_contents.HTM")));
    EXPECT_TRUE(archive->Contains(QStringLiteral("images\\steps.png")));
    EXPECT_FALSE(archive->Contains(QStringLiteral("HLP_NOWHERE.htm")));
    EXPECT_FALSE(archive->Read(QStringLiteral("HLP_NOWHERE.htm")).has_value());
}

TEST(ChmArchive, FilesThatAreNoHelpFilesDoNotOpen)
{
    QTemporaryDir folder;
    const QString notChm = folder.filePath(QStringLiteral("notes.chm"));
    QFile file(notChm);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("This is plain text, not a compiled help file.\n");
    file.close();

    // Three inputs that must all leave the archive closed: a file with other content, a path with
    // no file behind it, and an empty path. Every query on the closed archive answers empty
    // instead of failing.
    for (const QString& path : {notChm, folder.filePath(QStringLiteral("missing.chm")), QString()}) {
        ChmArchive archive(path);
        EXPECT_FALSE(archive.IsOpen()) << path.toStdString();
        EXPECT_FALSE(archive.Contains(QStringLiteral("HLP_CONTENTS.htm")));
        EXPECT_FALSE(archive.Read(QStringLiteral("HLP_CONTENTS.htm")).has_value());
        EXPECT_TRUE(archive.DefaultTopic().isEmpty());
    }
}

// A copy cut short: chmlib alone would hand out zeros for the missing part as page data.
TEST(ChmArchive, TruncatedHelpFileDoesNotOpen)
{
    QFile built(BuiltHelpFilePath());
    if (!built.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no help file was built (chmcmd missing)";
    const QByteArray whole = built.readAll();
    QTemporaryDir folder;
    // Cuts inside the header (10 and 100 bytes), in the middle, and one byte short of the whole
    // file, so that even a file missing only its last byte does not open.
    for (const qsizetype length : {qsizetype(10), qsizetype(100), whole.size() / 2, whole.size() - 1}) {
        const QString path = folder.filePath(QStringLiteral("cut%1.chm").arg(length));
        QFile cut(path);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.left(length));
        cut.close();

        ChmArchive archive(path);
        EXPECT_FALSE(archive.IsOpen()) << "cut at " << length;
        // Even on a closed archive, Read must refuse a page instead of handing out data for it.
        EXPECT_FALSE(archive.Read(QStringLiteral("images/steps.png")).has_value());
    }
}

} // namespace
