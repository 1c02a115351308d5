#include "platform/richlog/RichLogView.h"
#include "platform/richlog/RtfReader.h"
#include "platform/richlog/RtfWriter.h"
#include "platform/richlog/TextStyleIndex.h"

#include <QBuffer>
#include <QIODevice>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

QByteArray WriteToBytes(const RichLogStyleSheet& Styles, const RichLogDocument& Document)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteRtf(buffer, Styles, Document, Document.WholeRange()));
    return buffer.data();
}

RichLogDocument MakeDocument(const std::vector<std::pair<QString, qint32>>& Lines)
{
    RichLogDocument document;
    for (const auto& [text, style] : Lines)
        document.AddItem(RichLogItem{text, style, 0, true});
    return document;
}

// Text and style number of every item, for comparing documents.
std::vector<std::pair<QString, qint32>> Contents(const RichLogItems& Items)
{
    std::vector<std::pair<QString, qint32>> contents;
    for (const RichLogItem& item : Items)
        contents.emplace_back(item.Text, item.StyleNo);
    return contents;
}

// The lines of the console log: its four styles, a plain line's closing tab, the blank line.
const std::vector<std::pair<QString, qint32>> LogLines = {
    {QStringLiteral("Quellmark Tellvane Pro for Modbus Devices, Version: 2.0.6.2"), 11},
    {QStringLiteral("Clear Log : Start > 12.12.2026 14:03:07\t"), 9},
    {QStringLiteral(" \t"), 9},
    {QStringLiteral("14:03:07.045: -> [01h] [03h] [00h] [00h] [00h] [01h] [84h] [0Ah] "), 11},
    {QStringLiteral("14:03:07.101: <- [001d] [003d] "), 10},
    {QStringLiteral("14:03:07.250: Error > Timeout {no answer} \\ retry"), 12},
    {QStringLiteral("|-> Read Register: 0001, Number of Registers : 10"), 10},
};

const std::vector<std::pair<QString, qint32>> UnicodeLines = {
    {QStringLiteral("Zähler über Grenze: 5 €"), 10},
    {QStringLiteral("Ошибка > тайм-аут"), 12},
    {QStringLiteral("応答なし — 再試行"), 11},
    {QString::fromUtf8("\xF0\x9F\x98\x80 outside the BMP"), 9},
};

// RTF from another program: tables, fields, pictures, destinations the reader skips, binary data.
const QByteArray ForeignRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}}"
    "{\\colortbl ;\\red0\\green128\\blue0;\\red0\\green0\\blue255;}"
    "{\\info{\\title Report}{\\author Someone}}{\\*\\generator Other Writer;}{\\*\\unknowndest secret}"
    "\\pard\\plain\\f0\\fs28\\b\\cf1 Caption\\par"
    "\\pard\\plain\\f1\\fs20 Caf\\'e9 {\\b bold}{\\*\\bkmkstart x} {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt "
    "link}}\\par"
    "{\\pict\\wmetafile8 0123456789abcdef}\\pard\\qr right\\par"
    "\\trowd\\cellx1000\\cellx2000\\intbl A1\\cell B1\\cell\\row\\pard"
    "\\uc2\\u8364\\'80\\'80 euro\\bin3 {}x done\\par}";

// A device that gives its bytes a few at a time, so that the reader's slices end inside every
// kind of token.
class TrickleDevice : public QIODevice
{
public:
    TrickleDevice(const QByteArray& Data, qint64 Chunk) : m_data(Data), m_chunk(Chunk)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override
    {
        const qint64 count = std::min({MaxSize, m_chunk, qint64(m_data.size()) - m_pos});
        memcpy(Data, m_data.constData() + m_pos, size_t(count));
        m_pos += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_chunk;
    qint64 m_pos = 0;
};

// Everything a reading gives: the result, every item and the grown style sheet.
struct Reading
{
    bool Complete = false;
    std::vector<std::tuple<QString, qint32, qint32, bool>> Items;
    qsizetype TextStyles = 0;
    qsizetype ParaStyles = 0;
    size_t Batches = 0;

    bool operator==(const Reading& Other) const
    {
        return Complete == Other.Complete && Items == Other.Items && TextStyles == Other.TextStyles &&
               ParaStyles == Other.ParaStyles;
    }
    void Add(const RichLogItems& Read)
    {
        for (const RichLogItem& item : Read)
            Items.emplace_back(item.Text, item.StyleNo, item.ParaNo, item.ParaStart);
    }
    void Finish(bool Result, const RichLogStyleSheet& Styles)
    {
        Complete = Result;
        TextStyles = Styles.TextStyles.size();
        ParaStyles = Styles.ParaStyles.size();
    }
};

void PrintTo(const Reading& Value, std::ostream* Out)
{
    *Out << (Value.Complete ? "complete, " : "cut, ") << Value.Items.size() << " items";
}

Reading ReadInMemory(const QByteArray& Data)
{
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems items;
    Reading reading;
    const bool complete = ReadRtf(Data, styles, items);
    reading.Add(items);
    reading.Finish(complete, styles);
    return reading;
}

Reading ReadTrickled(const QByteArray& Data, qint64 Chunk)
{
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    TrickleDevice device(Data, Chunk);
    Reading reading;
    const bool complete = ReadRtf(device, styles, [&](RichLogItems& Items) {
        // A batch holds whole paragraphs, in styles that the sheet already has.
        EXPECT_TRUE(Items.front().ParaStart);
        for (const RichLogItem& item : Items) {
            EXPECT_LT(item.StyleNo, styles.TextStyles.size());
            EXPECT_LT(item.ParaNo, styles.ParaStyles.size());
        }
        reading.Add(Items);
        ++reading.Batches;
    });
    reading.Finish(complete, styles);
    return reading;
}

} // namespace

TEST(RtfRoundTrip, LogLinesAndUnicodeKeepTextAndStyle)
{
    for (const auto* lines : {&LogLines, &UnicodeLines}) {
        const RichLogDocument document = MakeDocument(*lines);
        RichLogStyleSheet styles = ConsoleLogStyleSheet();
        const QByteArray rtf = WriteToBytes(styles, document);
        for (const char c : rtf)
            ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "RTF is 7-bit text";
        RichLogItems items;
        ASSERT_TRUE(ReadRtf(rtf, styles, items));
        EXPECT_EQ(Contents(items), *lines);
        EXPECT_EQ(styles.TextStyles.size(), 15) << "no style was added";
    }
}

TEST(RtfRoundTrip, EveryStyleOfTheSheetComesBackByNumber)
{
    // "Normal text" and "Hyperlink", "Jump 1" and "Jump 2" look the same; the style sheet
    // in the file tells them apart.
    std::vector<std::pair<QString, qint32>> lines;
    for (qint32 style = 0; style < 15; ++style)
        lines.emplace_back(QStringLiteral("style %1").arg(style), style);
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems items;
    ASSERT_TRUE(ReadRtf(WriteToBytes(styles, MakeDocument(lines)), styles, items));
    EXPECT_EQ(Contents(items), lines);
}

TEST(RtfRoundTrip, CentredParagraphAndEmptyLineSurvive)
{
    RichLogDocument document;
    document.AddItem(RichLogItem{QStringLiteral("centred"), 1, 1, true});
    document.AddItem(RichLogItem{QString(), 0, 0, true});
    document.AddItem(RichLogItem{QStringLiteral("left"), 0, 0, true});
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems items;
    ASSERT_TRUE(ReadRtf(WriteToBytes(styles, document), styles, items));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].ParaNo, 1);
    EXPECT_EQ(items[1].Text, QString());
    EXPECT_EQ(items[2].ParaNo, 0);
}

TEST(RtfReader, ForeignRtfAddsStylesAndSkipsWhatItDoesNotKnow)
{
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems items;
    ASSERT_TRUE(ReadRtf(ForeignRtf, styles, items));
    QStringList paragraphs;
    for (const RichLogItem& item : items) {
        if (item.ParaStart)
            paragraphs << QString();
        paragraphs.last() += item.Text;
    }
    EXPECT_EQ(paragraphs, (QStringList{"Caption", QString::fromUtf8("Café bold link"), "right", "A1", "B1",
                                       QString::fromUtf8("€ euro done")}));
    // Times New Roman 14 pt bold green is not in the sheet: it was added, once.
    const RichTextStyle& caption = styles.TextStyles[items[0].StyleNo];
    EXPECT_GE(items[0].StyleNo, 15);
    EXPECT_EQ(caption.FontName, QStringLiteral("Times New Roman"));
    EXPECT_EQ(caption.Size, 14);
    EXPECT_TRUE(caption.Bold);
    EXPECT_EQ(caption.Color, QColor(0, 128, 0));
    // Arial 10 in the automatic colour is "Normal text"; a right-aligned paragraph style was added.
    EXPECT_EQ(items[1].StyleNo, 0);
    const auto right = std::find_if(items.begin(), items.end(), [](const RichLogItem& i) { return i.Text == "right"; });
    ASSERT_NE(right, items.end());
    EXPECT_EQ(styles.ParaStyles[right->ParaNo].Alignment, Qt::AlignRight);
}

TEST(RtfReader, DamagedInputNeverCrashesOrHangs)
{
    RichLogStyleSheet sheet = ConsoleLogStyleSheet();
    const QByteArray whole = WriteToBytes(sheet, MakeDocument(UnicodeLines));
    // Every cut of a good file: what was read is kept and the cut is reported.
    for (qsizetype length = 0; length < whole.size() - 2; ++length) {
        RichLogStyleSheet styles = ConsoleLogStyleSheet();
        RichLogItems items;
        EXPECT_FALSE(ReadRtf(whole.left(length), styles, items)) << length;
        EXPECT_LE(items.size(), UnicodeLines.size());
    }
    QRandomGenerator random(20261212);
    for (int round = 0; round < 2000; ++round) {
        QByteArray data = round % 2 ? QByteArray("{\\rtf1 ") : QByteArray();
        const int size = int(random.bounded(1, 400));
        for (int i = 0; i < size; ++i) {
            // Mostly RTF's own characters, so that the noise reaches deep into the parser.
            static const char alphabet[] = "{}\\\\'*uc0123456789-abfsplr ;\t\n";
            data +=
                random.bounded(4) == 0 ? char(random.bounded(256)) : alphabet[random.bounded(int(sizeof alphabet) - 1)];
        }
        RichLogStyleSheet styles = ConsoleLogStyleSheet();
        RichLogItems items;
        ReadRtf(data, styles, items);
    }
    const QByteArray deep = "{\\rtf1 " + QByteArray(200000, '{') + "deep" + QByteArray(200000, '}') + "}";
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems items;
    EXPECT_TRUE(ReadRtf(deep, styles, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Text, QStringLiteral("deep"));
    items.clear();
    EXPECT_FALSE(ReadRtf("{\\rtf1 text\\bin2147483647 ", styles, items));
    EXPECT_FALSE(ReadRtf("not rtf at all", styles, items));
}

TEST(RtfReader, ReadingFromADeviceGivesTheSameItemsWhereverItsSlicesEnd)
{
    std::vector<QByteArray> inputs = {
        ForeignRtf,
        WriteToBytes(ConsoleLogStyleSheet(), MakeDocument(UnicodeLines)),
        "  \r\n{\\rtf1 leading blanks\\par}",
        "{\\rtf1 binary\\bin12 {}\\x\\'41}{\\y after\\par}",
        "{\\rtf1 " + QByteArray(100, 'w') + "123456789012 long word\\par}",
        "{\\rtf1 cut in a hex escape \\'4",
        "{\\rt",
        "not rtf at all",
    };
    QRandomGenerator random(20261213);
    for (int round = 0; round < 200; ++round) {
        QByteArray data("{\\rtf1 ");
        for (int i = 0; i < 200; ++i) {
            static const char alphabet[] = "{}\\\\'*uc0123456789-abfsplr ;\t\n";
            data += alphabet[random.bounded(int(sizeof alphabet) - 1)];
        }
        inputs.push_back(data);
    }
    for (const QByteArray& input : inputs) {
        const Reading expected = ReadInMemory(input);
        for (const qint64 chunk : {1, 2, 3, 7}) {
            const Reading trickled = ReadTrickled(input, chunk);
            ASSERT_EQ(trickled, expected) << "chunk " << chunk << ": " << input.left(60).toStdString();
        }
    }
}

TEST(RtfReader, LongFileReachesTheCallerInBatchesOfWholeParagraphs)
{
    // Paragraphs of one, two and three runs.
    RichLogDocument document;
    for (int i = 0; i < 3000; ++i)
        for (int run = 0; run <= i % 3; ++run)
            document.AddItem(RichLogItem{QStringLiteral("line %1 run %2").arg(i).arg(run), 9 + run, 0, run == 0});
    const QByteArray rtf = WriteToBytes(ConsoleLogStyleSheet(), document);
    const Reading expected = ReadInMemory(rtf);
    ASSERT_EQ(expected.Items.size(), 6000u);
    const Reading streamed = ReadTrickled(rtf, 4096);
    EXPECT_EQ(streamed, expected);
    EXPECT_GT(streamed.Batches, 3u);
}

// The rules by which the reader picks a run's style, in one sequence on the console's sheet:
// a name picks among styles of the same look, jump styles are taken only by name, and a look
// that no plain style has is added once.
TEST(TextStyleIndex, FindsByNameThenByLookElseAddsOnce)
{
    RichLogStyleSheet sheet = ConsoleLogStyleSheet();
    const RichTextStyle normal = sheet.TextStyles[0];
    const RichTextStyle jump = sheet.TextStyles[4];
    const auto named = [](RichTextStyle Style, const char* Name) {
        Style.StyleName = QString::fromLatin1(Name);
        return Style;
    };
    RichTextStyle upperCaseFont = named(normal, "");
    upperCaseFont.FontName = QStringLiteral("ARIAL");
    RichTextStyle timeout = named(sheet.TextStyles[13], "");
    RichTextStyle white = named(normal, "");
    white.Color = Qt::white; // not the window's colour of "Normal text"

    struct Case
    {
        RichTextStyle wanted;
        qint32 styleNo;
        const char* why;
    };
    const Case cases[] = {
        {named(normal, ""), 0, "the first style of that look"},
        {named(normal, "Hyperlink"), 6, "the name picks among the same look"},
        {named(normal, "Heading"), 0, "a name of another look does not count"},
        {named(jump, "Jump 2"), 5, "a jump style by its name"},
        {named(jump, ""), 15, "a jump style is not taken by look: a plain one is added"},
        {named(jump, ""), 15, "and found the next time"},
        {upperCaseFont, 0, "font names ignore case"},
        {timeout, 13, "colour and background"},
        {white, 16, "white is a colour of its own"},
    };
    TextStyleIndex index(sheet);
    for (const Case& c : cases)
        EXPECT_EQ(index.FindOrAdd(c.wanted), c.styleNo) << c.why;
    ASSERT_EQ(sheet.TextStyles.size(), 17);
    EXPECT_EQ(sheet.TextStyles[15].StyleName, QStringLiteral("Style 15"));
    EXPECT_FALSE(sheet.TextStyles[15].Jump);
    EXPECT_TRUE(sheet.TextStyles[15].SameLook(jump));
}

// A damaged or foreign file may put every run in a format of its own. Finding each run's style
// by comparing it with every style added so far made reading quadratic: a file of a few
// megabytes froze the start for minutes. Counted in comparisons, not timed.
TEST(RtfReader, EachNewFormatIsFoundWithoutScanningTheSheet)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;";
    for (int c = 1; c <= 255; ++c)
        rtf += QStringLiteral("\\red%1\\green%2\\blue0;").arg(c).arg(255 - c).toLatin1();
    rtf += "}";
    constexpr int Runs = 3000;
    for (int run = 0; run < Runs; ++run)
        rtf += QStringLiteral("\\cf%1\\cb%2\\fs%3 a")
                   .arg(1 + run % 255)
                   .arg(1 + run / 255)
                   .arg(2 + 2 * (run % 7))
                   .toLatin1();
    rtf += "\\par}";

    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    const qsizetype sheetStyles = styles.TextStyles.size();
    RichLogItems items;
    const quint64 comparisonsBefore = RichTextStyle::SameLookCount;
    ASSERT_TRUE(ReadRtf(rtf, styles, items));
    const quint64 comparisons = RichTextStyle::SameLookCount - comparisonsBefore;

    ASSERT_EQ(items.size(), size_t(Runs));
    EXPECT_EQ(styles.TextStyles.size(), sheetStyles + Runs) << "every run has a look of its own";
    const RichTextStyle& last = styles.TextStyles[items.back().StyleNo];
    EXPECT_EQ(last.Color, QColor(1 + (Runs - 1) % 255, 255 - (1 + (Runs - 1) % 255), 0));
    EXPECT_EQ(last.BackColor, QColor(1 + (Runs - 1) / 255, 255 - (1 + (Runs - 1) / 255), 0));
    // A scan of the sheet per run makes millions of comparisons; a lookup makes a few per run.
    EXPECT_LE(comparisons, quint64(4 * Runs));
}

// A saved log alternates between a few formats, sent and received lines in turn. Looking the
// style of each run up in the sheet again made the style lookup a large part of a long start;
// a format found once is known for the rest of the file. Counted in comparisons, not timed.
TEST(RtfReader, AlternatingFormatsAreLookedUpOnceEach)
{
    RichLogDocument document;
    constexpr int Lines = 2000;
    for (int i = 0; i < Lines; ++i)
        document.AddItem(RichLogItem{QStringLiteral("line %1").arg(i), i % 2 ? 10 : 11, 0, true});
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    const QByteArray rtf = WriteToBytes(styles, document);
    RichLogItems items;
    const quint64 comparisonsBefore = RichTextStyle::SameLookCount;
    ASSERT_TRUE(ReadRtf(rtf, styles, items));
    const quint64 comparisons = RichTextStyle::SameLookCount - comparisonsBefore;
    ASSERT_EQ(items.size(), size_t(Lines));
    EXPECT_EQ(items[0].StyleNo, 11);
    EXPECT_EQ(items[1].StyleNo, 10);
    EXPECT_LE(comparisons, 10u);
}

// An independent reader opens what the view writes.
class UnrtfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty())
            GTEST_SKIP() << "unrtf is not installed (tools/install-deps.sh installs it)";
        ASSERT_TRUE(m_dir.isValid());
    }

    QString Convert(const std::vector<std::pair<QString, qint32>>& Lines, const char* Mode)
    {
        RichLogView view;
        for (const auto& [text, style] : Lines)
            view.AddTextNL(text, style, 0, 0);
        const QString path = m_dir.filePath(QStringLiteral("log.rtf"));
        EXPECT_TRUE(view.SaveRTF(path, false));
        QProcess unrtf;
        unrtf.start(QStringLiteral("unrtf"), {QString::fromLatin1(Mode), path});
        EXPECT_TRUE(unrtf.waitForFinished(30000));
        EXPECT_EQ(unrtf.exitCode(), 0) << unrtf.readAllStandardError().toStdString();
        return QString::fromUtf8(unrtf.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
};

TEST_F(UnrtfTest, TextOutputHasTheSameLines)
{
    QString text = Convert(LogLines, "--text");
    // unrtf puts a comment block in front of the text, and its text mode breaks the line after
    // a tab; the visible lines are compared.
    text = text.mid(text.indexOf(QLatin1String("-----------------\n")) + 18);
    const auto visible = [](const QStringList& Lines) {
        QStringList kept;
        for (const QString& line : Lines)
            if (!line.trimmed().isEmpty())
                kept << line.trimmed();
        return kept;
    };
    QStringList expected;
    for (const auto& line : LogLines)
        expected << line.first;
    EXPECT_EQ(visible(text.split(u'\n')), visible(expected)) << text.toStdString();
}

TEST_F(UnrtfTest, HtmlOutputHasTheUnicodeText)
{
    // unrtf's text mode prints "?" for everything outside ASCII; its HTML mode keeps it.
    const std::vector<std::pair<QString, qint32>> lines(UnicodeLines.begin(), UnicodeLines.end() - 1);
    QTextDocument html;
    html.setHtml(Convert(lines, "--html"));
    QStringList shown = html.toPlainText().split(u'\n');
    while (!shown.isEmpty() && shown.last().trimmed().isEmpty())
        shown.removeLast();
    ASSERT_EQ(shown.size(), qsizetype(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(shown[qsizetype(i)].trimmed(), lines[i].first);
}
