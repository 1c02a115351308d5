#include "console/QmsRichViewLog.h"

#include "platform/richlog/RichLogCache.h"
#include "platform/richlog/RtfReader.h"
#include "tests/common/LogItemTexts.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace {

QString Line(int i)
{
    return QStringLiteral("line %1").arg(i);
}

QStringList Lines(int First, int Last)
{
    QStringList lines;
    for (int i = First; i <= Last; ++i)
        lines << Line(i);
    return lines;
}

// A bound log on a view, with its cache file in a temporary folder.
class LogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_cache = m_dir.filePath(QStringLiteral("QMTVPRO-MB.rvf"));
    }
    void TearDown() override { m_log.Uninitialize(); }

    void Add(int First, int Last, qint32 Style = 10)
    {
        for (int i = First; i <= Last; ++i)
            m_log.AddTextNL(Line(i), Style, 0, 0);
    }

    // The fragments in the cache file, read without disturbing the record's stream.
    std::vector<QStringList> CacheFragments() const
    {
        QFile file(m_cache);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        std::vector<QStringList> fragments;
        while (!file.atEnd()) {
            RichLogItems items;
            EXPECT_TRUE(ReadLogFragment(file, items));
            if (items.empty())
                break;
            fragments.push_back(TextsOf(items));
        }
        return fragments;
    }

    qint64 CacheSize() const { return QFileInfo(m_cache).size(); }

    QTemporaryDir m_dir;
    QString m_cache;
    RichLogView m_view;
    TQmsRichViewLog m_log;
};

// The line that stands where Count lines could not be kept, for the Reason given.
void ExpectGapLine(const QString& Text, qint64 Count, const QString& Reason)
{
    const QRegularExpression gap(
        QRegularExpression::anchoredPattern(QStringLiteral("Error > %1 older log lines are missing here: .*\\(%2\\)")
                                                .arg(Count)
                                                .arg(QRegularExpression::escape(Reason))));
    EXPECT_TRUE(gap.match(Text).hasMatch()) << Text.toStdString();
}

QStringList ReadTextFile(const QString& Path)
{
    QFile file(Path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.endsWith(u'\n'));
    text.chop(1);
    return text.split(u'\n');
}

QStringList ReadRtfFile(const QString& Path)
{
    QFile file(Path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems items;
    EXPECT_TRUE(ReadRtf(file.readAll(), styles, items));
    return TextsOf(items);
}

} // namespace

TEST(QmsRichViewLogBinding, RejectsANullViewAndACapBelow100)
{
    QTemporaryDir dir;
    RichLogView view;
    TQmsRichViewLog log;
    const QString cache = dir.filePath(QStringLiteral("c.rvf"));
    EXPECT_FALSE(log.Initialize(nullptr, 999, cache));
    EXPECT_FALSE(log.m_blnInitialized);
    ASSERT_TRUE(log.Initialize(&view, 999, cache));
    // A failed binding releases the former one.
    EXPECT_FALSE(log.Initialize(&view, 99, cache));
    EXPECT_FALSE(log.m_blnInitialized);
    EXPECT_EQ(log.m_rivView, nullptr);
    EXPECT_EQ(log.m_fisCache, nullptr);
    EXPECT_TRUE(log.Initialize(&view, 100, cache));
    EXPECT_EQ(log.m_wrdMaxLines, 100);
}

TEST(QmsRichViewLogBinding, UnboundRecordDoesNothing)
{
    QTemporaryDir dir;
    TQmsRichViewLog log;
    log.AddTextNL(QStringLiteral("x"), 0, 0, 0);
    log.Clear();
    log.Copy();
    EXPECT_EQ(log.GetLineCount(), 0);
    EXPECT_FALSE(log.SaveRTF(dir.filePath(QStringLiteral("a.rtf")), false));
    EXPECT_FALSE(log.SaveTextW(dir.filePath(QStringLiteral("a.txt")), 128));
    EXPECT_FALSE(log.LoadRTF(dir.filePath(QStringLiteral("a.rtf"))));
    EXPECT_TRUE(log.Uninitialize());
    EXPECT_TRUE(log.Uninitialize());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.rtf"))));
}

TEST_F(LogFixture, BindingCreatesTheCacheAnewAndReleasingLeavesItOnDisk)
{
    {
        QFile old(m_cache);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("left over from the last run");
    }
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
    EXPECT_EQ(CacheSize(), 0);
    Add(0, 100);
    EXPECT_GT(CacheSize(), 0);
    EXPECT_TRUE(m_log.Uninitialize());
    EXPECT_TRUE(QFile::exists(m_cache));
    EXPECT_EQ(m_log.m_strCacheFile, m_cache);
    EXPECT_EQ(m_log.m_wrdMaxLines, 100);
}

TEST_F(LogFixture, OverflowMovesTheOldestTenthAtTheItemAfterTheCap)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 999, m_cache));
    Add(0, 998);
    EXPECT_EQ(m_log.GetLineCount(), 999);
    EXPECT_EQ(CacheSize(), 0);
    Add(999, 999);
    EXPECT_EQ(m_log.GetLineCount(), 901);
    EXPECT_EQ(TextsOf(m_view.RVData()), Lines(99, 999));
    const auto fragments = CacheFragments();
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments[0], Lines(0, 98));
    // From then on one block of 99 at every 99th further item.
    Add(1000, 1097);
    EXPECT_EQ(m_log.GetLineCount(), 999);
    Add(1098, 1098);
    EXPECT_EQ(m_log.GetLineCount(), 901);
    // The view shows its last line once it is painted.
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    QApplication::processEvents();
    EXPECT_GT(m_view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(m_view.verticalScrollBar()->value(), m_view.verticalScrollBar()->maximum());
}

// Lines added between two repaints move the view once, when the window repaints; a fast loop
// adds several a cycle and would otherwise pay for laying the view out after each.
TEST_F(LogFixture, TheViewFollowsTheEndOncePerRepaint)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 999, m_cache));
    m_view.resize(300, 120);
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    QApplication::processEvents();
    QScrollBar* vertical = m_view.verticalScrollBar();
    QSignalSpy moves(vertical, &QScrollBar::valueChanged);
    Add(0, 299);
    EXPECT_EQ(moves.count(), 0);
    QApplication::processEvents();
    EXPECT_EQ(moves.count(), 1);
    EXPECT_GT(vertical->maximum(), 0);
    EXPECT_EQ(vertical->value(), vertical->maximum());
    // Scrolled back by the user, the view jumps to the end again with the next line, as before.
    vertical->setValue(0);
    Add(300, 300);
    QApplication::processEvents();
    EXPECT_EQ(vertical->value(), vertical->maximum());
}

TEST_F(LogFixture, SmallestCapMovesBlocksOfTen)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
    Add(0, 100);
    EXPECT_EQ(m_log.GetLineCount(), 91);
    EXPECT_EQ(TextsOf(m_view.RVData()).first(), Line(10));
}

TEST_F(LogFixture, WholeHistorySaveJoinsTheCacheInFrontAndRestoresTheView)
{
    enum Format
    {
        Rtf,
        Text
    };
    for (const Format format : {Rtf, Text}) {
        SCOPED_TRACE(format == Rtf ? "RTF" : "text");
        ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
        Add(0, 120); // overflows at the 101st, 111th and 121st line
        ASSERT_EQ(CacheFragments().size(), 3u);
        const QStringList shown = TextsOf(m_view.RVData());
        ASSERT_EQ(shown, Lines(30, 120));
        const QString target = m_dir.filePath(format == Rtf ? "history.rtf" : "history.txt");
        ASSERT_TRUE(format == Rtf ? m_log.SaveRTF(target, false) : m_log.SaveTextW(target, 128));
        EXPECT_EQ(format == Rtf ? ReadRtfFile(target) : ReadTextFile(target), Lines(0, 120));
        EXPECT_EQ(TextsOf(m_view.RVData()), shown);
        EXPECT_EQ(m_log.GetLineCount(), 91);
        EXPECT_FALSE(QFile::exists(m_cache + ".tmp"));
        // The cache goes on after the save: the next overflow appends a fourth fragment, and a
        // second save holds the history once.
        Add(121, 130);
        EXPECT_EQ(CacheFragments().size(), 4u);
        ASSERT_TRUE(m_log.SaveTextW(target, 128));
        EXPECT_EQ(ReadTextFile(target), Lines(0, 130));
        m_log.Clear();
    }
}

TEST_F(LogFixture, WithoutACacheTheOverflowDropsItemsAndSavesHoldTheViewOnly)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_dir.filePath(QStringLiteral("missing/folder/c.rvf"))));
    EXPECT_EQ(m_log.m_fisCache, nullptr);
    Add(0, 100);
    // One line in front of the view says how many went missing there.
    const QStringList shown = TextsOf(m_view.RVData());
    ASSERT_EQ(shown.size(), 92);
    ExpectGapLine(shown[0], 10, QStringLiteral("there is no file to keep them in"));
    EXPECT_EQ(shown.mid(1), Lines(10, 100));
    EXPECT_EQ(m_log.DroppedLines(), 10);
    const QString target = m_dir.filePath(QStringLiteral("shown.txt"));
    ASSERT_TRUE(m_log.SaveTextW(target, 128));
    EXPECT_EQ(ReadTextFile(target), shown);
}

// A cache that takes no more (a full disk) keeps every block it already holds. The lines that
// cannot be kept leave one line in their place that says how many, in the style asked for, and
// once there is room again the blocks are kept behind it, so that a saved history has the gap
// where it was and says so.
TEST_F(LogFixture, LinesThatCannotBeCachedLeaveACountedGapAndCachingResumesWithRoom)
{
    constexpr qint32 RedStyle = 12;
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
    m_log.m_intMissingLinesStyle = RedStyle;
    Add(0, 100); // lines 0 to 9 in the cache
    const qint64 kept = CacheSize();
    {
        const ScopedFileSizeLimit diskFull(kept + 100); // the next block fits only in part
        Add(101, 120); // two blocks dropped: lines 10 to 19, then the gap's line and 20 to 28
    }
    EXPECT_EQ(CacheSize(), kept) << "the part of the failed block is cut off";
    EXPECT_EQ(CacheFragments(), (std::vector<QStringList>{Lines(0, 9)}));
    EXPECT_EQ(m_log.DroppedLines(), 19);
    EXPECT_EQ(m_log.DropReason(), qt_error_string(EFBIG));
    const QStringList shown = TextsOf(m_view.RVData());
    ASSERT_EQ(shown.size(), 93);
    const QString gap = shown[0];
    ExpectGapLine(gap, 19, qt_error_string(EFBIG));
    EXPECT_EQ(m_view.RVData().GetItemStyle(0), RedStyle);
    EXPECT_EQ(shown.mid(1), Lines(29, 120));

    Add(121, 128); // with room again the gap's line and lines 29 to 37 go to the cache
    EXPECT_EQ(CacheFragments(), (std::vector<QStringList>{Lines(0, 9), QStringList{gap} + Lines(29, 37)}));
    EXPECT_EQ(TextsOf(m_view.RVData()), Lines(38, 128));
    EXPECT_EQ(m_log.DroppedLines(), 19);
    const QStringList history = Lines(0, 9) + QStringList{gap} + Lines(29, 128);
    const QString rtf = m_dir.filePath(QStringLiteral("history.rtf"));
    const QString text = m_dir.filePath(QStringLiteral("history.txt"));
    ASSERT_TRUE(m_log.SaveRTF(rtf, false));
    ASSERT_TRUE(m_log.SaveTextW(text, 128));
    EXPECT_EQ(ReadRtfFile(rtf), history);
    EXPECT_EQ(ReadTextFile(text), history);

    // A cleared log is a history without gaps.
    m_log.Clear();
    EXPECT_EQ(m_log.DroppedLines(), 0);
}

// Whether lines are being lost right now, for a notice that lasts as long: the last block that
// left the view was dropped. A block kept again, a cleared log and a loaded one end it.
TEST_F(LogFixture, LinesAreBeingDroppedFromADroppedBlockUntilOneIsKeptOrTheLogStartsAfresh)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
    const QString saved = m_dir.filePath(QStringLiteral("saved.rtf"));
    // Ten lines past the cap move one block: kept, or dropped on a disk that takes no more.
    int next = 0;
    const auto moveOneBlock = [&](bool DiskFull) {
        std::optional<ScopedFileSizeLimit> full;
        if (DiskFull)
            full.emplace(CacheSize());
        const int first = next;
        next += next == 0 ? 101 : 10;
        Add(first, next - 1);
    };
    moveOneBlock(false);
    EXPECT_FALSE(m_log.LinesBeingDropped());
    ASSERT_TRUE(m_log.SaveRTF(saved, false));
    moveOneBlock(true);
    EXPECT_TRUE(m_log.LinesBeingDropped());
    moveOneBlock(true);
    EXPECT_TRUE(m_log.LinesBeingDropped()) << "a second dropped block";
    moveOneBlock(false);
    EXPECT_FALSE(m_log.LinesBeingDropped()) << "a block kept again";
    EXPECT_EQ(m_log.DroppedLines(), 19) << "the count of the lines lost stays";

    moveOneBlock(true);
    ASSERT_TRUE(m_log.LinesBeingDropped());
    m_log.Clear();
    EXPECT_FALSE(m_log.LinesBeingDropped()) << "a cleared log";

    next = 0;
    moveOneBlock(false);
    moveOneBlock(true);
    ASSERT_TRUE(m_log.LinesBeingDropped());
    ASSERT_TRUE(m_log.LoadRTF(saved));
    EXPECT_FALSE(m_log.LinesBeingDropped()) << "a loaded log";
}

TEST_F(LogFixture, ASecondConsoleOnTheSameCacheKeepsACacheOfItsOwn)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
    Add(0, 100);
    const qint64 size = CacheSize();
    RichLogView otherView;
    TQmsRichViewLog other;
    ASSERT_TRUE(other.Initialize(&otherView, 100, m_cache));
    ASSERT_NE(other.m_fisCache, nullptr);
    EXPECT_NE(other.m_fisCache->fileName(), m_cache) << "a file no one else can open";
    for (int i = 0; i < 101; ++i) // one past the cap: a block moves out
        other.AddTextNL(QStringLiteral("other %1").arg(i), 10, 0, 0);
    EXPECT_GT(other.m_fisCache->size(), 0);
    EXPECT_EQ(CacheSize(), size) << "the shared cache is left alone";
    other.Uninitialize();
}

TEST_F(LogFixture, SelectionOnlySaveIgnoresTheCache)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
    Add(0, 100); // one block in the cache
    m_view.SetSelectionBounds(2, 0, 4, 0);
    const QString target = m_dir.filePath(QStringLiteral("selection.rtf"));
    ASSERT_TRUE(m_log.SaveRTF(target, true));
    EXPECT_EQ(ReadRtfFile(target), Lines(12, 13));
}

TEST_F(LogFixture, ClearAndLoadStartTheCacheAnew)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
    Add(0, 120);
    const QString whole = m_dir.filePath(QStringLiteral("whole.rtf"));
    const QString shown = m_dir.filePath(QStringLiteral("shown.rtf"));
    ASSERT_TRUE(m_log.SaveRTF(whole, false));
    ASSERT_TRUE(m_view.SaveRTF(shown, false));
    m_log.Clear();
    EXPECT_EQ(CacheSize(), 0);
    EXPECT_EQ(m_log.GetLineCount(), 0);

    Add(0, 120);
    // A file within the cap goes to the view alone.
    ASSERT_TRUE(m_log.LoadRTF(shown));
    EXPECT_EQ(CacheSize(), 0);
    EXPECT_EQ(TextsOf(m_view.RVData()), Lines(30, 120));
    // A longer one is trimmed while it loads, in the blocks that added lines would move.
    ASSERT_TRUE(m_log.LoadRTF(whole));
    EXPECT_EQ(CacheFragments(), (std::vector<QStringList>{Lines(0, 9), Lines(10, 19), Lines(20, 29)}));
    EXPECT_EQ(TextsOf(m_view.RVData()), Lines(30, 120));
    EXPECT_FALSE(m_log.LoadRTF(m_dir.filePath(QStringLiteral("no such file.rtf"))));
    EXPECT_EQ(CacheSize(), 0);
}

TEST_F(LogFixture, WholeHistorySaveNeedsNoTemporaryCopyAndLeavesTheSelection)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
    Add(0, 100);
    // A folder where a save once kept a copy of the view: the history is saved all the same.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("QMTVPRO-MB.rvf.tmp")));
    m_view.SetSelectionBounds(2, 0, 4, 0);
    const QString target = m_dir.filePath(QStringLiteral("history.txt"));
    ASSERT_TRUE(m_log.SaveTextW(target, 128));
    EXPECT_EQ(ReadTextFile(target), Lines(0, 100));
    EXPECT_EQ(TextsOf(m_view.RVData()), Lines(10, 100));
    EXPECT_EQ(m_view.SelectedText(), Lines(12, 13).join(u'\n'));
}

TEST_F(LogFixture, DamagedCacheStillSavesItsWholeFragmentsAndRestoresTheView)
{
    ASSERT_TRUE(m_log.Initialize(&m_view, 100, m_cache));
    Add(0, 110); // two blocks: lines 0 to 19
    {
        QFile damage(m_cache);
        ASSERT_TRUE(damage.open(QIODevice::Append));
        damage.write("QLF1\xff\xff\xff\x7f garbage");
    }
    const QString target = m_dir.filePath(QStringLiteral("history.txt"));
    ASSERT_TRUE(m_log.SaveTextW(target, 128));
    EXPECT_EQ(ReadTextFile(target), Lines(0, 110));
    EXPECT_EQ(TextsOf(m_view.RVData()), Lines(20, 110));
    EXPECT_FALSE(QFile::exists(m_cache + ".tmp"));
}

TEST(DeleteEmptyParagraphs, RemovesEmptyParagraphsButNeverTheLastItem)
{
    const auto make = [](std::initializer_list<std::pair<const char*, bool>> items) {
        RichLogDocument document;
        for (const auto& [text, paraStart] : items)
            document.AddItem(RichLogItem{QString::fromLatin1(text), 0, 0, paraStart});
        return document;
    };
    RichLogDocument only = make({{"", true}});
    DeleteEmptyParagraphs(only);
    EXPECT_EQ(only.ItemCount(), 1);

    RichLogDocument allEmpty = make({{"", true}, {"", true}, {"", true}});
    DeleteEmptyParagraphs(allEmpty);
    EXPECT_EQ(allEmpty.ItemCount(), 1);

    // An empty item inside a paragraph is a run, not a paragraph, and stays.
    RichLogDocument mixed =
        make({{"", true}, {"a", true}, {"", true}, {"", true}, {"b", true}, {"", false}, {"", true}});
    DeleteEmptyParagraphs(mixed);
    EXPECT_EQ(TextsOf(mixed), (QStringList{"a", "b", ""}));
    EXPECT_EQ(mixed.ParagraphCount(), 2);
}
