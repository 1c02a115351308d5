// The real program started on a disk too short for its saved log's overflow: the log's cache takes
// what fits and no more. The space comes back before the user chooses File, Exit, and the saved
// log then holds every line it held before, followed by the session's, with nothing said of
// lines missing, since none are.

#include "console/QmsRichViewLog.h"
#include "platform/richlog/RtfReader.h"
#include "tests/common/FillableDisk.h"
#include "tests/common/LogItemTexts.h"
#include "tests/common/TestSupport.h"
#include "tests/console/ProgramRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr qint64 FreeAtStart = 200 * 1024;

QStringList RtfTexts(const QString& Path)
{
    QFile file(Path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Path.toStdString();
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems items;
    EXPECT_TRUE(ReadRtf(file.readAll(), styles, items));
    return TextsOf(items);
}

// One looping read of ten registers as the log keeps it: the request, its register line, the
// frame sent and the answer.
void LogRequest(TQmsRichViewLog& Log, int Number)
{
    const QString stamp = QStringLiteral("%1:%2:%3.%4: ")
                              .arg(8 + Number / 36000, 2, 10, QLatin1Char('0'))
                              .arg(Number / 600 % 60, 2, 10, QLatin1Char('0'))
                              .arg(Number / 10 % 60, 2, 10, QLatin1Char('0'))
                              .arg(Number % 10 * 100, 3, 10, QLatin1Char('0'));
    const QString reg = QStringLiteral("%1").arg(Number % 0x10000, 4, 16, QLatin1Char('0')).toUpper();
    Log.AddTextNL(stamp + QStringLiteral("Device Address: 01h, Register: ") + reg +
                      QStringLiteral(", Number of Registers: 10"),
                  10, 0, 0);
    Log.AddTextNL(stamp + QStringLiteral("|-> Read Register: ") + reg + QStringLiteral(", Number of Registers : 10"),
                  10, 0, 0);
    Log.AddTextNL(stamp + QStringLiteral("-> [01h] [03h] [") + reg.left(2) + QStringLiteral("h] [") + reg.mid(2) +
                      QStringLiteral("h] [00h] [0Ah] [C5h] [CDh] "),
                  11, 0, 0);
    QString answer = stamp + QStringLiteral("<- [01h] [03h] [14h] ");
    for (int i = 0; i < 20; ++i)
        answer += QStringLiteral("[%1h] ").arg((Number + i) % 256, 2, 16, QLatin1Char('0')).toUpper();
    Log.AddTextNL(answer + QStringLiteral("[3Bh] [A1h] "), 10, 0, 0);
}

class ShortDiskStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        StoreUpdateCheckOff();
        StoreSetting(QStringLiteral("SETUP"), QStringLiteral("ClearLog"), QStringLiteral("0"));
    }
    QString StateHome() const { return QFileInfo(m_folders.TempFolder()).path(); }
    QString TempFile(const char* Name) const { return m_folders.TempFolder() + QLatin1Char('/') + Name; }

    // The user's state folder on a file system of its own, of the size given; false where there
    // can be none.
    bool MountSmallDisk(const char* Size)
    {
        m_disk.emplace(StateHome(), Size);
        return m_disk->IsFileSystem() && QDir().mkdir(m_folders.TempFolder()) &&
               QFile::setPermissions(m_folders.TempFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The log of a run of Requests requests, saved where the program finds it at its start.
    bool SaveHistory(int Requests)
    {
        RichLogView view;
        TQmsRichViewLog log;
        if (!log.Initialize(&view, 999, m_work.filePath(QStringLiteral("history.rvf"))))
            return false;
        for (int i = 0; i < Requests; ++i)
            LogRequest(log, i);
        return log.SaveRTF(TempFile("QMTVPRO-MB.rtf"), false);
    }

    const ScopedUserFolders m_folders;
    QTemporaryDir m_work;
    std::optional<FillableDisk> m_disk;
};

} // namespace

TEST_F(ShortDiskStartTest, ExitAfterAStartOnAShortDiskKeepsEverySavedLine)
{
    if (!MountSmallDisk("8m"))
        GTEST_SKIP() << "mounting a tmpfs needs root and mount rights (the log record's own tests cover the rest "
                        "with a file size limit)";
    ASSERT_TRUE(SaveHistory(5000));
    const QStringList before = RtfTexts(TempFile("QMTVPRO-MB.rtf"));
    ASSERT_EQ(before.size(), 20000);
    ASSERT_GT(QFileInfo(TempFile("QMTVPRO-MB.rtf")).size(), 2000000);
    m_disk->Fill(FreeAtStart);
    ASSERT_LT(m_disk->FreeBytes(), FreeAtStart * 2) << "the disk was not filled";

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QMS_CHILD_ACTION"), QStringLiteral("exit-when-asked"));
    const QString exitFile = m_work.filePath(QStringLiteral("exit now"));
    environment.insert(QStringLiteral("QMS_CHILD_EXIT_FILE"), exitFile);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(QMS_FAULT_CHILD), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    QByteArray output;
    while (!output.contains("window shown\n") && waited.elapsed() < 30000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("window shown\n")) << output.toStdString();
    // The log is open: its cache took what the disk had room for.
    EXPECT_LT(m_disk->FreeBytes(), FreeAtStart / 2) << "the start did not fill the disk";
    EXPECT_LT(QFileInfo(TempFile("QMTVPRO-MB.rvf")).size(), FreeAtStart);

    // The space comes back, then File, Exit.
    m_disk->Free();
    ASSERT_TRUE(QFile(exitFile).open(QIODevice::WriteOnly));
    const bool ended = child.waitForFinished(60000);
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << "the program did not end";
    output += child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    // Nothing was lost, so nothing is said of lost lines.
    EXPECT_EQ(QString::fromUtf8(output), QStringLiteral("window shown\n"));

    const QStringList after = RtfTexts(TempFile("QMTVPRO-MB.rtf"));
    ASSERT_EQ(after.size(), before.size() + 4) << "every saved line, then the session's four";
    EXPECT_TRUE(after.mid(0, before.size()) == before) << "the saved lines, in order";
    const QStringList session = after.mid(before.size());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Start Program: .+\t$")).match(session[0]).hasMatch());
    EXPECT_EQ(session[1], QStringLiteral(" \t"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^End Program: .+\t$")).match(session[2]).hasMatch());
    EXPECT_EQ(session[3], QStringLiteral(" \t"));
}
