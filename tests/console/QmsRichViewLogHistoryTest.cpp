#include "console/QmsRichViewLog.h"

#include "LogHistoryScenarios.h"
#include "platform/richlog/RichLogCache.h"
#include "platform/richlog/RtfReader.h"
#include "tests/common/FillableDisk.h"
#include "tests/common/LogItemTexts.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadBytes(const QString& Path)
{
    QFile file(Path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Path.toStdString();
    return file.readAll();
}

bool WriteBytes(const QString& Path, const QByteArray& Bytes)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size() && file.flush();
}

// A log bound with the smallest cap, its cache in a temporary folder.
class HistoryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(Bind(m_log, m_view, QStringLiteral("QMTVPRO-MB.rvf")));
    }
    void TearDown() override { m_log.Uninitialize(); }

    bool Bind(TQmsRichViewLog& Log, RichLogView& View, const QString& CacheName)
    {
        return Log.Initialize(&View, LogHistory::Cap, m_dir.filePath(CacheName)) && Log.m_fisCache != nullptr;
    }

    QString Path(const char* Name) const { return m_dir.filePath(QString::fromLatin1(Name)); }

    QTemporaryDir m_dir;
    RichLogView m_view;
    TQmsRichViewLog m_log;
};

} // namespace

// The expected files were written by the log as it was before its saves streamed (see
// tests/console/data/MakeLogHistoryFiles.cpp).
TEST_F(HistoryFixture, SaveAfterManyOverflowsWritesTheBytesOfTheEarlierSave)
{
    for (const LogHistory::Scenario& scenario : LogHistory::Scenarios()) {
        SCOPED_TRACE(scenario.Name);
        RichLogView view; // a loaded file adds styles to the view's sheet
        TQmsRichViewLog log;
        ASSERT_TRUE(Bind(log, view, QString::fromLatin1(scenario.Name) + QStringLiteral(".rvf")));
        scenario.Build(log, m_dir.path());
        ASSERT_GT(QFileInfo(log.m_strCacheFile).size(), 0) << "the history must reach into the cache";
        const QStringList shown = TextsOf(view.RVData());
        const QString expected = SourcePath(QStringLiteral("tests/console/data/") + QString::fromLatin1(scenario.Name));
        ASSERT_TRUE(log.SaveRTF(Path("history.rtf"), false));
        ASSERT_TRUE(log.SaveTextW(Path("history.txt"), 128));
        EXPECT_EQ(ReadBytes(Path("history.rtf")), ReadBytes(expected + QStringLiteral(".rtf")));
        EXPECT_EQ(ReadBytes(Path("history.txt")), ReadBytes(expected + QStringLiteral(".txt")));
        EXPECT_EQ(TextsOf(view.RVData()), shown);
        log.Uninitialize();
    }
}

TEST_F(HistoryFixture, LoadOfManyTimesTheCapShowsTheNewestLinesAndSavesTheHistoryBack)
{
    for (int i = 0; i < 2500; ++i)
        LogHistory::AddVariedLine(m_log, i);
    ASSERT_TRUE(m_log.SaveRTF(Path("saved.rtf"), false));
    ASSERT_TRUE(m_log.SaveTextW(Path("saved.txt"), 128));
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems history;
    ASSERT_TRUE(ReadRtf(ReadBytes(Path("saved.rtf")), styles, history));
    ASSERT_GE(history.size(), 25u * LogHistory::Cap);

    RichLogView view;
    TQmsRichViewLog log;
    ASSERT_TRUE(Bind(log, view, QStringLiteral("other.rvf")));
    ASSERT_TRUE(log.LoadRTF(Path("saved.rtf")));
    // The view holds the newest items within the cap; the cache the others, in order, in blocks
    // of a tenth of the cap.
    const qint32 shown = log.GetLineCount();
    EXPECT_LE(shown, LogHistory::Cap);
    EXPECT_GT(shown, LogHistory::Cap - LogHistory::Cap / 10);
    const QStringList all = TextsOf(history);
    EXPECT_EQ(TextsOf(view.RVData()), all.mid(all.size() - shown));
    QFile cache(log.m_strCacheFile);
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    QStringList cached;
    while (!cache.atEnd()) {
        RichLogItems fragment;
        ASSERT_TRUE(ReadLogFragment(cache, fragment));
        EXPECT_EQ(fragment.size(), size_t(LogHistory::Cap / 10));
        cached += TextsOf(fragment);
    }
    EXPECT_EQ(cached, all.mid(0, all.size() - shown));

    ASSERT_TRUE(log.SaveRTF(Path("again.rtf"), false));
    ASSERT_TRUE(log.SaveTextW(Path("again.txt"), 128));
    EXPECT_EQ(ReadBytes(Path("again.rtf")), ReadBytes(Path("saved.rtf")));
    EXPECT_EQ(ReadBytes(Path("again.txt")), ReadBytes(Path("saved.txt")));
    log.Uninitialize();
}

// A second console finds the shared cache held by the first: it must still keep every line it
// loads and save them all, without touching the first one's cache or leaving a file behind.
TEST_F(HistoryFixture, SecondLogOnAHeldCacheKeepsAndSavesItsWholeHistory)
{
    for (int i = 0; i < 2500; ++i)
        LogHistory::AddVariedLine(m_log, i);
    ASSERT_TRUE(m_log.SaveRTF(Path("saved.rtf"), false));
    ASSERT_TRUE(m_log.SaveTextW(Path("saved.txt"), 128));
    const QByteArray firstCache = ReadBytes(m_log.m_strCacheFile);
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);

    RichLogView view;
    TQmsRichViewLog second;
    ASSERT_TRUE(second.Initialize(&view, LogHistory::Cap, m_log.m_strCacheFile));
    ASSERT_TRUE(second.LoadRTF(Path("saved.rtf")));
    EXPECT_LE(second.GetLineCount(), LogHistory::Cap);
    ASSERT_TRUE(second.SaveRTF(Path("again.rtf"), false));
    ASSERT_TRUE(second.SaveTextW(Path("again.txt"), 128));
    for (const char* kind : {".rtf", ".txt"}) {
        const QByteArray again = ReadBytes(Path("again") + QLatin1String(kind));
        const QByteArray saved = ReadBytes(Path("saved") + QLatin1String(kind));
        EXPECT_TRUE(again == saved) << kind << ": " << again.size() << " bytes saved of " << saved.size();
    }
    // A cleared log starts a fresh cache of its own, still beside the held one.
    second.Clear();
    for (int i = 0; i < 3 * LogHistory::Cap; ++i)
        second.AddTextNL(QStringLiteral("line %1").arg(i), 10, 0, 0);
    ASSERT_TRUE(second.SaveTextW(Path("cleared.txt"), 128));
    EXPECT_EQ(QString::fromUtf8(ReadBytes(Path("cleared.txt"))).count(QStringLiteral("line ")), 3 * LogHistory::Cap);
    second.Uninitialize();

    EXPECT_EQ(ReadBytes(m_log.m_strCacheFile), firstCache) << "the first log's cache is its own";
    QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    QStringList expected = files + QStringList({"again.rtf", "again.txt", "cleared.txt"});
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected) << "the second log leaves no cache behind";
}

namespace {

enum FullDiskKind
{
    FullFileSystem, // a small tmpfs, filled up: writes fail with ENOSPC
    FileSizeLimit   // RLIMIT_FSIZE in a child process: writes beyond it fail with EFBIG
};

// Every save the log offers, into a folder where nothing more fits: the whole history as RTF
// and as text (cache and view) and a selection as RTF (the view alone, a file small enough to
// sit in the write buffer until the file is closed).
class FullDiskSave : public HistoryFixture, public ::testing::WithParamInterface<FullDiskKind>
{
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        for (int i = 0; i < 300; ++i)
            LogHistory::AddVariedLine(m_log, i);
        ASSERT_TRUE(m_target.isValid());
    }
    void TearDown() override
    {
        m_disk.reset();
        HistoryFixture::TearDown();
    }

    // Which of the three saves succeeded, one bit each; bit 3 when a failed one does not give
    // the system's reason (Reason).
    int SaveAll(const QString& Reason = QString())
    {
        m_view.SetSelectionBounds(0, 0, 3, 0);
        int saved = 0;
        bool reasonsGiven = true;
        const auto count = [&](bool Saved, int Bit) {
            saved |= Saved ? Bit : 0;
            reasonsGiven = reasonsGiven && (Saved || m_log.SaveErrorString() == Reason);
        };
        count(m_log.SaveRTF(Target("selection.rtf"), true), 1);
        count(m_log.SaveRTF(Target("log.rtf"), false), 2);
        count(m_log.SaveTextW(Target("log.txt"), 128), 4);
        return saved | (reasonsGiven ? 0 : 8);
    }

    bool MountSmallTmpfs()
    {
        m_disk.emplace(m_target.path(), "256k");
        return m_disk->IsFileSystem();
    }

    QString Target(const char* Name) const { return m_target.filePath(QString::fromLatin1(Name)); }

    QTemporaryDir m_target;
    std::optional<FillableDisk> m_disk;
};

const QByteArray OldContent = "the log saved before\n";

} // namespace

TEST_P(FullDiskSave, ReportsFailureAndLeavesTheOldFileInPlace)
{
    if (GetParam() == FullFileSystem && !MountSmallTmpfs())
        GTEST_SKIP() << "mounting a tmpfs needs root and mount rights (the file size limit case covers the rest)";
    for (const char* name : {"log.rtf", "log.txt", "selection.rtf"})
        ASSERT_TRUE(WriteBytes(Target(name), OldContent));
    if (GetParam() == FullFileSystem) {
        m_disk->Fill();
        EXPECT_EQ(SaveAll(qt_error_string(ENOSPC)), 0);
    } else {
        // The limit holds for the child alone, so that the test's own files are not cut. The
        // test process runs one thread (offscreen Qt starts none), so the child may go on
        // using Qt after the fork.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t size = rlim_t(OldContent.size()) + 16;
            const rlimit limit{size, size};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(SaveAll(qt_error_string(EFBIG)));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that succeeded, one bit each; 8: a reason missing";
    }
    for (const char* name : {"log.rtf", "log.txt", "selection.rtf"})
        EXPECT_EQ(ReadBytes(Target(name)), OldContent) << name;
    QStringList left = QDir(m_target.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("filler"));
    EXPECT_EQ(left, (QStringList{"log.rtf", "log.txt", "selection.rtf"})) << "no temporary file is left";
    // With room again the same saves succeed: it was the full disk that made them fail.
    if (m_disk)
        m_disk->Free();
    EXPECT_EQ(SaveAll(), 7);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullDiskSave, ::testing::Values(FullFileSystem, FileSizeLimit),
                         [](const ::testing::TestParamInfo<FullDiskKind>& Info) {
                             return Info.param == FullFileSystem ? "FullFileSystem" : "FileSizeLimit";
                         });

namespace {

// A stretch of the session on a disk that is full or has room again: the cache takes no more
// than it holds when the stretch begins, or takes everything.
struct SessionStretch
{
    bool DiskFull;
    int Lines;
};

// A saved history loaded on a disk that cannot take all of it into the cache, then the session's
// lines (ten calls add twelve items) while the disk fills and empties. The view's loaded lines
// outlast every stretch on a full disk: no line of the session is dropped.
struct ShortDiskCase
{
    const char* Name;
    // How many of the load's blocks reach the cache before the disk is full; -1: all of them.
    int BlocksThatFit;
    std::vector<SessionStretch> Session;
    // Stretches of loaded lines that did not reach the cache, with fragments between them.
    size_t LoadedStretchesNotCached;
};

void PrintTo(const ShortDiskCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

const ShortDiskCase ShortDiskCases[] = {
    {"FullFromTheThirdBlockOfTheLoad", 2, {{false, 250}}, 1},
    {"FullForTheWholeLoadAndAWhileAfter", 0, {{true, 30}, {false, 250}}, 1},
    {"FullAgainAfterRoomCameBack", 3, {{false, 20}, {true, 20}, {false, 250}}, 2},
    {"FullLateInTheSession", -1, {{false, 20}, {true, 20}, {false, 250}}, 1},
};

class LoadedHistoryOnAShortDisk : public HistoryFixture, public ::testing::WithParamInterface<ShortDiskCase>
{
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        for (int i = 0; i < 600; ++i)
            LogHistory::AddVariedLine(m_log, i);
        ASSERT_TRUE(m_log.SaveRTF(Path("saved.rtf"), false));
        m_log.Uninitialize();
        RichLogStyleSheet styles = ConsoleLogStyleSheet();
        RichLogItems items;
        ASSERT_TRUE(ReadRtf(ReadBytes(Path("saved.rtf")), styles, items));
        m_savedTexts = TextsOf(items);
    }

    // Loads the saved history into Log and goes through the session's stretches with their
    // lines; the load's blocks beyond BlocksThatFit and the stretches on a full disk fail with
    // EFBIG. Meanwhile another console replaces the saved file, as its close does.
    void Run(TQmsRichViewLog& Log, int BlocksThatFit, const std::vector<SessionStretch>& Session,
             qint64 FirstBlocksSize)
    {
        {
            std::optional<ScopedFileSizeLimit> diskFull;
            if (BlocksThatFit >= 0)
                diskFull.emplace(rlim_t(FirstBlocksSize));
            ASSERT_TRUE(Log.LoadRTF(Path("saved.rtf")));
        }
        ASSERT_TRUE(WriteBytes(Path("other console.rtf"), "{\\rtf1 another console's history\\par}"));
        ASSERT_TRUE(QFile::remove(Path("saved.rtf")) && QFile::rename(Path("other console.rtf"), Path("saved.rtf")));
        int number = 10000;
        for (const SessionStretch& stretch : Session) {
            std::optional<ScopedFileSizeLimit> diskFull;
            if (stretch.DiskFull)
                diskFull.emplace(rlim_t(QFileInfo(Log.m_strCacheFile).size()));
            for (int i = 0; i < stretch.Lines; ++i)
                LogHistory::AddVariedLine(Log, number++);
        }
    }

    // The size of the cache's first Blocks fragments.
    static qint64 FragmentsSize(const QString& Cache, int Blocks)
    {
        QFile file(Cache);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        RichLogItems items;
        for (int i = 0; i < Blocks; ++i)
            EXPECT_TRUE(ReadLogFragment(file, items));
        return file.pos();
    }

    QStringList m_savedTexts;
};

INSTANTIATE_TEST_SUITE_P(Cases, LoadedHistoryOnAShortDisk, ::testing::ValuesIn(ShortDiskCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace

// The loaded lines that the cache cannot take are not lost: every save holds the whole history,
// byte for byte as where the disk had room, and nothing is counted as dropped.
TEST_P(LoadedHistoryOnAShortDisk, EverySaveHoldsTheWholeLoadedHistoryAndTheSession)
{
    const QByteArray saved = ReadBytes(Path("saved.rtf"));
    // With room all along: the history to compare with.
    std::vector<SessionStretch> withRoom = GetParam().Session;
    for (SessionStretch& stretch : withRoom)
        stretch.DiskFull = false;
    RichLogView roomyView;
    TQmsRichViewLog roomy;
    ASSERT_TRUE(Bind(roomy, roomyView, QStringLiteral("roomy.rvf")));
    ASSERT_NO_FATAL_FAILURE(Run(roomy, -1, withRoom, 0));
    ASSERT_TRUE(roomy.SaveRTF(Path("roomy.rtf"), false));
    ASSERT_TRUE(roomy.SaveTextW(Path("roomy.txt"), 128));
    const QStringList roomyLines = QString::fromUtf8(ReadBytes(Path("roomy.txt"))).split(u'\n');
    ASSERT_GT(roomyLines.size(), m_savedTexts.size() + 250);
    EXPECT_EQ(roomyLines.mid(0, m_savedTexts.size()), m_savedTexts);
    EXPECT_EQ(roomy.m_loadedLines.File(), nullptr) << "every loaded line is in the cache: the file is let go";
    const qint64 firstBlocks = FragmentsSize(roomy.m_strCacheFile, std::max(GetParam().BlocksThatFit, 0));
    roomy.Uninitialize();

    ASSERT_TRUE(WriteBytes(Path("saved.rtf"), saved));
    RichLogView view;
    TQmsRichViewLog log;
    ASSERT_TRUE(Bind(log, view, QStringLiteral("short.rvf")));
    ASSERT_NO_FATAL_FAILURE(Run(log, GetParam().BlocksThatFit, GetParam().Session, firstBlocks));
    EXPECT_EQ(log.DroppedLines(), 0);
    // The disk was full where the case says.
    EXPECT_EQ(log.m_loadedLines.Ranges().size(), GetParam().LoadedStretchesNotCached);
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save == 0 ? "first save" : "second save");
        ASSERT_TRUE(log.SaveRTF(Path("short.rtf"), false));
        ASSERT_TRUE(log.SaveTextW(Path("short.txt"), 128));
        EXPECT_TRUE(ReadBytes(Path("short.rtf")) == ReadBytes(Path("roomy.rtf")));
        EXPECT_TRUE(ReadBytes(Path("short.txt")) == ReadBytes(Path("roomy.txt")));
    }
    EXPECT_EQ(log.DroppedLines(), 0);
    log.Uninitialize();
}

// Without any cache file the loaded lines still come back from the loaded file. Only the
// session's own lines are dropped: the line of the gap counts them alone, also where a block
// held the last loaded lines and the first of the session.
TEST_F(HistoryFixture, WithoutACacheOnlyTheSessionsLinesAreDroppedAndCounted)
{
    for (int i = 0; i < 600; ++i)
        m_log.AddTextNL(QStringLiteral("saved %1").arg(i), 10, 0, 0);
    ASSERT_TRUE(m_log.SaveRTF(Path("saved.rtf"), false));
    const QStringList saved = [&] {
        QStringList texts;
        for (int i = 0; i < 600; ++i)
            texts << QStringLiteral("saved %1").arg(i);
        return texts;
    }();

    RichLogView view;
    TQmsRichViewLog log;
    log.m_intMissingLinesStyle = 12;
    ASSERT_TRUE(log.Initialize(&view, LogHistory::Cap, Path("missing/folder/c.rvf")));
    ASSERT_TRUE(log.LoadRTF(Path("saved.rtf")));
    ASSERT_EQ(log.m_fisCache, nullptr);
    EXPECT_EQ(log.DroppedLines(), 0);
    EXPECT_EQ(TextsOf(view.RVData()), saved.mid(saved.size() - view.LineCount()));
    // A few lines: only loaded ones leave the view.
    QStringList session;
    const auto add = [&](int Count) {
        for (int i = 0; i < Count; ++i) {
            session << QStringLiteral("session %1").arg(session.size());
            log.AddTextNL(session.last(), 10, 0, 0);
        }
    };
    add(25);
    EXPECT_EQ(log.DroppedLines(), 0);
    ASSERT_TRUE(log.SaveTextW(Path("few.txt"), 128));
    EXPECT_EQ(QString::fromUtf8(ReadBytes(Path("few.txt"))), (saved + session).join(u'\n') + u'\n');

    // Past the last loaded line, the session's own lines are dropped: as many as the gap says.
    add(175);
    const QStringList shown = TextsOf(view.RVData());
    const qint64 dropped = log.DroppedLines();
    EXPECT_EQ(dropped, session.size() - (shown.size() - 1));
    EXPECT_NE(dropped % (LogHistory::Cap / 10), 0) << "the block that held the last loaded lines dropped only the rest";
    const QString gap = QStringLiteral("Error > %1 older log lines are missing here: they could not be kept (there is "
                                       "no file to keep them in)")
                            .arg(dropped);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown[0], gap);
    EXPECT_EQ(shown.mid(1), session.mid(dropped));
    const QStringList history = saved + QStringList{gap} + session.mid(dropped);
    ASSERT_TRUE(log.SaveRTF(Path("history.rtf"), false));
    ASSERT_TRUE(log.SaveTextW(Path("history.txt"), 128));
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems items;
    ASSERT_TRUE(ReadRtf(ReadBytes(Path("history.rtf")), styles, items));
    EXPECT_EQ(TextsOf(items), history);
    EXPECT_EQ(QString::fromUtf8(ReadBytes(Path("history.txt"))), history.join(u'\n') + u'\n');
    EXPECT_EQ(log.DroppedLines(), dropped);
    // A cleared log has no loaded lines left to read.
    log.Clear();
    EXPECT_EQ(log.m_loadedLines.File(), nullptr);
    log.AddTextNL(QStringLiteral("after the clear"), 10, 0, 0);
    ASSERT_TRUE(log.SaveTextW(Path("cleared.txt"), 128));
    EXPECT_EQ(ReadBytes(Path("cleared.txt")), "after the clear\n");
    log.Uninitialize();
}

namespace {

// Something other than a save writes over the loaded file in place, on the same inode, while the
// log still needs lines from it. The file holds the lines "saved 0" to "saved 599".
struct InPlaceChange
{
    const char* Name;
    QByteArray (*Change)(const QByteArray& Saved);
    // How many of the loaded lines, from the first on, the file still holds as they were loaded.
    int LinesStillThere;
};

void PrintTo(const InPlaceChange& Change, std::ostream* Stream)
{
    *Stream << Change.Name;
}

// The file with every line from Line on another one of the same length.
QByteArray OtherLinesFrom(const QByteArray& Saved, const char* Line)
{
    const qsizetype from = Saved.indexOf(Line);
    return Saved.left(from) + Saved.mid(from).replace("saved ", "other ");
}

const InPlaceChange InPlaceChanges[] = {
    {"CutAfterItsTwoHundredthLine", [](const QByteArray& Saved) { return Saved.left(Saved.indexOf("saved 200")); },
     200},
    // Another history of the same shape, as `cat other.rtf > QMTVPRO-MB.rtf` puts it there: the
    // same size, other lines.
    {"OverwrittenWithOtherLines", [](const QByteArray& Saved) { return OtherLinesFrom(Saved, "saved 0"); }, 0},
    {"OverwrittenWithTheSameFirstLinesThenOthers",
     [](const QByteArray& Saved) { return OtherLinesFrom(Saved, "saved 200"); }, 200},
};

class LoadedFileChangedInPlace : public HistoryFixture, public ::testing::WithParamInterface<InPlaceChange>
{};

INSTANTIATE_TEST_SUITE_P(Changes, LoadedFileChangedInPlace, ::testing::ValuesIn(InPlaceChanges),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace

// A loaded file changed in place (not replaced, as saves do) may no longer hold the lines that a
// save was to read from it: no line of what is there now takes their place, a line says how many
// are missing there, and they are counted as dropped, once, however often the history is saved.
TEST_P(LoadedFileChangedInPlace, LoadedLinesGoneFromItAreCountedOnce)
{
    for (int i = 0; i < 600; ++i)
        m_log.AddTextNL(QStringLiteral("saved %1").arg(i), 10, 0, 0);
    ASSERT_TRUE(m_log.SaveRTF(Path("saved.rtf"), false));
    const QByteArray saved = ReadBytes(Path("saved.rtf"));

    RichLogView view;
    TQmsRichViewLog log;
    ASSERT_TRUE(Bind(log, view, QStringLiteral("other.rvf")));
    {
        const ScopedFileSizeLimit diskFull(0);
        ASSERT_TRUE(log.LoadRTF(Path("saved.rtf")));
    }
    const qint64 notCached = 600 - view.LineCount();
    ASSERT_GT(notCached, 200);
    const QByteArray changed = GetParam().Change(saved);
    ASSERT_NE(changed, saved);
    ASSERT_TRUE(WriteBytes(Path("saved.rtf"), changed)); // truncated and written, not replaced
    const int kept = GetParam().LinesStillThere;
    const QStringList shown = TextsOf(view.RVData());
    const qint64 missing = notCached - kept;
    for (int save = 0; save < 2; ++save) {
        ASSERT_TRUE(log.SaveTextW(Path("history.txt"), 128));
        const QString history = QString::fromUtf8(ReadBytes(Path("history.txt")));
        EXPECT_FALSE(history.contains(QStringLiteral("other "))) << "a line of what the file holds now";
        const QStringList lines = history.split(u'\n');
        ASSERT_EQ(lines.size(), kept + 1 + shown.size() + 1);
        for (int i = 0; i < kept; ++i)
            EXPECT_EQ(lines[i], QStringLiteral("saved %1").arg(i));
        EXPECT_EQ(lines[kept],
                  QStringLiteral("Error > %1 older log lines are missing here: they could not be kept (the "
                                 "file they were loaded from has changed since)")
                      .arg(missing));
        EXPECT_EQ(lines.mid(kept + 1, shown.size()), shown);
        EXPECT_EQ(log.DroppedLines(), missing);
    }
    log.Uninitialize();
}
