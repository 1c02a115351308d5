#include "platform/richlog/RichLogView.h"
#include "platform/forms/Colors.h"
#include "platform/richlog/RichLogCache.h"
#include "platform/user/ExclusiveFile.h"
#include "tests/common/LogItemTexts.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

void AddLines(RichLogView& View, std::initializer_list<const char*> Lines, qint32 Style = 10)
{
    for (const char* line : Lines)
        View.AddTextNL(QString::fromUtf8(line), Style, 0, 0);
}

// Counts the queued calls that reach the object it watches.
struct QueuedCallCounter : QObject
{
    qint32 Count = 0;
    bool eventFilter(QObject*, QEvent* Event) override
    {
        Count += Event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
};

} // namespace

TEST(RichLogView, StyleSheetHoldsTheFifteenLogStylesInOrder)
{
    const RichLogStyleSheet sheet = ConsoleLogStyleSheet();
    ASSERT_EQ(sheet.TextStyles.size(), 15);
    const QStringList names = {"Normal text",  "Heading",     "Subheading", "Keywords", "Jump 1",
                               "Jump 2",       "Hyperlink",   "Category",   "Note",     "Gray Normal",
                               "CourierBlack", "CourierBlue", "CourierRed", "Timeout",  "Register"};
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(sheet.TextStyles[i].StyleName, names[i]);
    EXPECT_EQ(sheet.TextStyles[9].Size, 8);
    EXPECT_EQ(sheet.TextStyles[9].Color, QColor(128, 128, 128));
    EXPECT_EQ(sheet.TextStyles[11].FontName, QStringLiteral("Courier New"));
    EXPECT_EQ(sheet.TextStyles[11].Color, QColor(0, 0, 255));
    EXPECT_EQ(sheet.TextStyles[13].BackColor, QColor(255, 0, 0));
    EXPECT_FALSE(sheet.TextStyles[0].Color.isValid());
    ASSERT_EQ(sheet.ParaStyles.size(), 2);
    EXPECT_EQ(sheet.ParaStyles[1].StyleName, QStringLiteral("Centered"));
    EXPECT_EQ(TColorToQColor(16768176), QColor(0xB0, 0xDC, 0xFF));
}

TEST(RichLogView, AddTextNLAppendsOneItemPerLine)
{
    RichLogView view;
    view.AddTextNL(QStringLiteral("one"), 10, 0, 0);
    view.AddTextNL(QStringLiteral("two\r\nthree\nfour"), 11, 1, 0);
    view.AddTextNL(QString(), 99, 7, 7); // styles outside the sheet fall back to 0
    EXPECT_EQ(view.LineCount(), 5);
    EXPECT_EQ(TextsOf(view.RVData()), (QStringList{"one", "two", "three", "four", ""}));
    EXPECT_EQ(view.RVData().Item(1).ParaNo, 1);
    EXPECT_EQ(view.RVData().Item(2).ParaNo, 0);
    EXPECT_EQ(view.RVData().GetItemStyle(4), 0);
}

TEST(RichLogView, FragmentsOfSelectionsComeBackInStreamOrder)
{
    RichLogView view;
    AddLines(view, {"a", "b", "c", "d", "e"});
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    view.SetSelectionBounds(0, 0, 2, 0); // items 0 and 1
    ASSERT_TRUE(view.SaveRVFToStream(stream, true));
    view.DeleteItems(0, 2);
    view.SetSelectionBounds(0, 0, 1, 0);
    ASSERT_TRUE(view.SaveRVFToStream(stream, true));
    view.DeleteItems(0, 1);
    EXPECT_EQ(TextsOf(view.RVData()), (QStringList{"d", "e"}));
    stream.seek(0);
    ASSERT_TRUE(view.InsertRVFFromStream(stream, 0));
    EXPECT_EQ(TextsOf(view.RVData()), (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(view.RVData().GetItemStyle(0), 10);

    // A cut fragment: the whole ones before it still arrive, and the cut is reported.
    QBuffer cut;
    cut.setData(stream.data().left(stream.data().size() - 3));
    cut.open(QIODevice::ReadOnly);
    view.Clear();
    EXPECT_FALSE(view.InsertRVFFromStream(cut, 0));
    EXPECT_EQ(TextsOf(view.RVData()), (QStringList{"a", "b"}));
}

TEST(RichLogView, PartialSelectionCopiesAndSavesTheSelectedCharacters)
{
    RichLogView view;
    AddLines(view, {"first line", "second", "third line"});
    view.SetSelectionBounds(0, 6, 2, 5);
    view.Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line\nsecond\nthird"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sel.txt"));
    ASSERT_TRUE(view.SaveRVF(path, true));
    RichLogView other;
    ASSERT_TRUE(other.LoadRVF(path));
    EXPECT_EQ(TextsOf(other.RVData()), (QStringList{"line", "second", "third"}));
}

TEST(RichLogView, TextExportIsUtf8WithOneLinePerItem)
{
    RichLogView view;
    AddLines(view, {"12:00:00.000: -> [01h] ", "Zähler €\t", ""});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    ASSERT_TRUE(view.SaveTextW(path, 128));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("12:00:00.000: -> [01h] \nZ\xC3\xA4hler \xE2\x82\xAC\t\n\n"));
}

TEST(RichLogView, RtfFileRoundTripAndFailedLoadKeepsTheDocument)
{
    QTemporaryDir dir;
    RichLogView view;
    AddLines(view, {"kept", "lines"}, 12);
    const QString rtf = dir.filePath(QStringLiteral("log.rtf"));
    ASSERT_TRUE(view.SaveRTF(rtf, false));
    RichLogView other;
    ASSERT_TRUE(other.LoadRTF(rtf));
    EXPECT_EQ(TextsOf(other.RVData()), (QStringList{"kept", "lines"}));
    EXPECT_EQ(other.RVData().GetItemStyle(1), 12);

    const QString junk = dir.filePath(QStringLiteral("junk.rtf"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text, not RTF");
    file.close();
    EXPECT_FALSE(other.LoadRTF(junk));
    EXPECT_FALSE(other.LoadRTF(dir.filePath(QStringLiteral("missing.rtf"))));
    EXPECT_EQ(other.LineCount(), 2);
}

TEST(RichLogView, LongRtfFileReachesTheDocumentInBatches)
{
    QTemporaryDir dir;
    RichLogView view;
    for (int i = 0; i < 3000; ++i)
        view.AddTextNL(QStringLiteral("line %1").arg(i), 10, 0, 0);
    const QString rtf = dir.filePath(QStringLiteral("long.rtf"));
    ASSERT_TRUE(view.SaveRTF(rtf, false));
    RichLogView other;
    AddLines(other, {"replaced"});
    std::vector<qint32> counts;
    ASSERT_TRUE(other.LoadRTF(rtf, [&] { counts.push_back(other.LineCount()); }));
    ASSERT_GT(counts.size(), 1u);
    EXPECT_LT(counts.front(), 3000) << "the first batch arrives before the file is read";
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), 3000);
    EXPECT_EQ(TextsOf(other.RVData()), TextsOf(view.RVData()));
}

TEST(RichLogView, ScrollingPastTheEndShowsTheLastRow)
{
    RichLogView view;
    view.resize(300, 120);
    view.show();
    for (int i = 0; i < 200; ++i)
        view.AddTextNL(QStringLiteral("row %1").arg(i), 10, 0, 0);
    view.Format();
    ASSERT_GT(view.verticalScrollBar()->maximum(), 0);
    view.ScrollTo(view.VSmallStep() * view.LineCount() * 2);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    // Painting the rows in sight works on the offscreen platform too.
    EXPECT_FALSE(view.viewport()->grab().isNull());
}

// The vertical bar comes when the rows outgrow the view and goes when the log is cleared, but
// adding a line that only lengthens it does not have Qt lay the bars out anew: a fast loop adds
// several lines a cycle, and each such layout took a good part of the time between requests.
TEST(RichLogView, TheBarsAreLaidOutOnlyWhenOneComesOrGoes)
{
    RichLogView view;
    view.resize(300, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QueuedCallCounter layouts;
    view.installEventFilter(&layouts);
    QScrollBar* vertical = view.verticalScrollBar();
    for (int i = 0; i < 200; ++i) {
        view.AddTextNL(QStringLiteral("row %1").arg(i), 10, 0, 0);
        view.Format();
        view.ScrollTo(view.VSmallStep() * view.LineCount() * 2);
        QApplication::processEvents();
    }
    EXPECT_TRUE(vertical->isVisible());
    EXPECT_EQ(vertical->value(), vertical->maximum());
    EXPECT_LE(layouts.Count, 2) << "one layout when the bar came";

    // Shorter, with the view at its end: the position follows the end back.
    view.DeleteItems(0, 150);
    view.Format();
    QApplication::processEvents();
    EXPECT_EQ(vertical->maximum(), 50 * view.VSmallStep() + 8 - view.viewport()->height());
    EXPECT_EQ(vertical->value(), vertical->maximum());

    view.Clear();
    view.Format();
    QApplication::processEvents();
    EXPECT_FALSE(vertical->isVisible());
}

// The width of a line, measured once it is painted, is its advance in its style's font: the
// horizontal range is the widest line with the view's margins, whatever the style and with
// blanks at either end.
TEST(RichLogView, TheHorizontalRangeIsTheWidestLineInItsFont)
{
    const QStringList texts = {QStringLiteral("12:00:00.000: <- [01h] [03h] [14h] [00h] [64h] [00h] "),
                               QStringLiteral("  Device Address: 1, Register: 100, Number of Registers : 10  "),
                               QStringLiteral("Error > Incorrect length in response. \u00e4\u00df\u20ac")};
    const RichLogStyleSheet sheet = ConsoleLogStyleSheet();
    for (qint32 style = 0; style < sheet.TextStyles.size(); ++style)
        for (const QString& text : texts) {
            SCOPED_TRACE(std::to_string(style) + " " + text.toStdString());
            RichLogView view;
            view.resize(120, 200);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            view.AddTextNL(text, style, 0, 0);
            view.Format();
            view.viewport()->repaint();
            const qint32 advance = QFontMetrics(sheet.TextStyles[style].Font()).horizontalAdvance(text);
            EXPECT_EQ(view.horizontalScrollBar()->maximum(), advance + 8 - view.viewport()->width());
        }
}

// A line wider than the view brings up the horizontal scroll bar once it is painted, and the
// bar takes its height from the rows: a view that showed the end goes on showing it whole.
TEST(RichLogView, TheLastRowStaysWholeWhenTheHorizontalScrollBarAppears)
{
    RichLogView view;
    view.resize(300, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto addAsTheLogDoes = [&view](const QString& Line) {
        view.AddTextNL(Line, 12, 0, 0);
        view.Format();
        view.ScrollTo(view.VSmallStep() * view.LineCount() * 2);
    };
    for (int i = 0; i < 30; ++i)
        addAsTheLogDoes(QStringLiteral("row %1").arg(i));
    QApplication::processEvents();
    ASSERT_FALSE(view.horizontalScrollBar()->isVisible());
    addAsTheLogDoes(QStringLiteral("Error > ") + QString(200, QLatin1Char('x')));
    QScrollBar* vertical = view.verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.horizontalScrollBar()->isVisible(); }));
    QApplication::processEvents();
    EXPECT_EQ(vertical->value(), vertical->maximum());
    // The range fits the viewport as it is now, with the bar: the whole document, no more.
    const qint32 documentRows = view.LineCount() * view.VSmallStep();
    EXPECT_GE(vertical->maximum() + view.viewport()->height(), documentRows);
    EXPECT_LE(vertical->maximum() + view.viewport()->height(), documentRows + view.VSmallStep());

    // Scrolled away from the end, the view stays where the user put it when it changes size.
    vertical->setValue(vertical->maximum() / 2);
    const qint32 kept = vertical->value();
    view.resize(300, 100);
    QApplication::processEvents();
    EXPECT_EQ(vertical->value(), kept);
}

TEST(ExclusiveFile, EmptiesTheFileAndKeepsOthersOut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    auto first = CreateExclusiveFile(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), 0);
    first->write("mine");
    first->flush();
    EXPECT_EQ(CreateExclusiveFile(path), nullptr);
    EXPECT_EQ(QFileInfo(path).size(), 4);
    first.reset();
    EXPECT_NE(CreateExclusiveFile(path), nullptr);
    EXPECT_EQ(CreateExclusiveFile(dir.filePath(QStringLiteral("no/such/folder/cache"))), nullptr);
}
