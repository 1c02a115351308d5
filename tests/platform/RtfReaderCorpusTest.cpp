// What the RTF reader makes of a corpus of files, compared with what it read when the corpus was
// recorded: the log's own files, files of other writers and hand-made ones with the constructs
// of a word processor's files, each read whole, from a device, and in damaged variants. The
// reader is tuned for speed; any change in the items or styles it gives shows here.
//
// The expected readings in tests/platform/data/rtf/*.items and mutations.sha256 were written by
// the reader before its speed-up, which took the same items from every input. To record them
// again after a deliberate change of the reader:
//
//   QMS_RECORD_RTF_READINGS=1 build/default/tests/test_platform --gtest_filter='RtfReaderCorpus.*'

#include "platform/richlog/RtfReader.h"
#include "tests/common/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <random>

namespace {

const QString CorpusFolder = QStringLiteral("tests/platform/data/rtf/");

// The inputs: the log's history files of the console tests and the files of the corpus folder.
QStringList CorpusFiles()
{
    QStringList files;
    for (const char* name : {"blank.rtf", "lines.rtf", "loaded.rtf"})
        files << SourcePath(QStringLiteral("tests/console/data/") + QLatin1String(name));
    const QDir folder(SourcePath(CorpusFolder));
    for (const QString& name : folder.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

QByteArray Escaped(const QString& Text)
{
    QByteArray out;
    for (const char c : Text.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (quint8(c) < 0x20)
            out += "\\x" + QByteArray::number(quint8(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

QByteArray ColorText(const QColor& Color)
{
    return Color.isValid() ? Color.name().toLatin1() : QByteArray("none");
}

// A reading as text, one line each: the result, every style the reading added to the console's
// sheet, every item (paragraph start, text style, paragraph style, text).
class ReadingText
{
public:
    explicit ReadingText(const RichLogStyleSheet& Before)
        : m_textStyles(Before.TextStyles.size()), m_paraStyles(Before.ParaStyles.size())
    {}

    void AddItems(const RichLogItems& Items)
    {
        for (const RichLogItem& item : Items)
            m_items += QByteArray(item.ParaStart ? "P " : "+ ") + QByteArray::number(item.StyleNo) + ' ' +
                       QByteArray::number(item.ParaNo) + ' ' + Escaped(item.Text) + '\n';
    }

    QByteArray Finish(bool Complete, const RichLogStyleSheet& Styles) const
    {
        QByteArray out = Complete ? "complete\n" : "cut\n";
        for (qsizetype i = m_textStyles; i < Styles.TextStyles.size(); ++i) {
            const RichTextStyle& s = Styles.TextStyles[i];
            out += "text style " + QByteArray::number(i) + ": " + Escaped(s.StyleName) + " | " + Escaped(s.FontName) +
                   " | " + QByteArray::number(s.Size) + " | " + ColorText(s.Color) + " | " + ColorText(s.BackColor) +
                   " | " + (s.Bold ? "b" : "-") + (s.Italic ? "i" : "-") + (s.Underline ? "u" : "-") + '\n';
        }
        for (qsizetype i = m_paraStyles; i < Styles.ParaStyles.size(); ++i)
            out += "paragraph style " + QByteArray::number(i) + ": " + Escaped(Styles.ParaStyles[i].StyleName) + " | " +
                   QByteArray::number(int(Styles.ParaStyles[i].Alignment)) + '\n';
        return out + m_items;
    }

private:
    qsizetype m_textStyles;
    qsizetype m_paraStyles;
    QByteArray m_items;
};

QByteArray ReadWhole(const QByteArray& Data)
{
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    ReadingText reading(styles);
    RichLogItems items;
    const bool complete = ReadRtf(Data, styles, items);
    reading.AddItems(items);
    return reading.Finish(complete, styles);
}

QByteArray ReadFromDevice(const QByteArray& Data)
{
    QBuffer device;
    device.setData(Data);
    device.open(QIODevice::ReadOnly);
    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    ReadingText reading(styles);
    const bool complete = ReadRtf(device, styles, [&reading](RichLogItems& Items) { reading.AddItems(Items); });
    return reading.Finish(complete, styles);
}

// Damaged variants of a file: bytes changed, RTF's tokens put in, pieces cut out, repeated or
// cut off. Drawn from the standard engine's raw numbers, which are the same on every platform.
QByteArray Mutated(QByteArray Data, std::mt19937& Random)
{
    static const char* const tokens[] = {
        "{",         "}",          "\\",           "\\par ",    "\\u8364 ",      "\\uc2 ",     "\\'e9",  "\\'8",
        "\\*",       "\\bin4 ",    "\\f1 ",        "\\fs30 ",   "\\cf2 ",        "\\cb3",      "\\s1 ",  "\\cs15 ",
        "\\qc ",     "\\pard",     "\\plain ",     "\\b ",      "\\b0 ",         "\\tab ",     "\\row ", "\\cell ",
        "\\fonttbl", "\\colortbl", "\\stylesheet", ";",         "\\red9",        "\\deff1 ",   "\r\n",   "\\\n",
        "\\-",       "\\~",        "\\ul ",        "\\ulnone ", "\\highlight2 ", "{\\*\\x y}", "\x93",   "\xe9",
        "\\u-3000?", "\\line "};
    const auto below = [&Random](qsizetype Bound) {
        return qsizetype(Random() % quint64(std::max<qsizetype>(Bound, 1)));
    };
    const qsizetype changes = 1 + below(6);
    for (qsizetype k = 0; k < changes && !Data.isEmpty(); ++k) {
        const qsizetype at = below(Data.size());
        switch (below(5)) {
        case 0:
            Data[at] = char(below(256));
            break;
        case 1:
            Data.insert(at, tokens[below(std::size(tokens))]);
            break;
        case 2:
            Data.remove(at, 1 + below(20));
            break;
        case 3:
            Data.truncate(at);
            break;
        default:
            Data.insert(at, Data.mid(below(Data.size()), 1 + below(60)));
            break;
        }
    }
    return Data;
}

// One digest over the readings of a file's damaged variants.
QByteArray MutationsDigest(const QByteArray& Data, const QString& Name)
{
    quint32 seed = 20261212u;
    for (const char c : Name.toLatin1())
        seed = seed * 31u + quint8(c);
    std::mt19937 random(seed);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (int round = 0; round < 200; ++round)
        digest.addData(ReadWhole(Mutated(Data, random)));
    return digest.result().toHex();
}

QByteArray ReadFile(const QString& Path)
{
    QFile file(Path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Path.toStdString();
    return file.readAll();
}

bool Recording()
{
    return !qEnvironmentVariableIsEmpty("QMS_RECORD_RTF_READINGS");
}

void Record(const QString& Path, const QByteArray& Content)
{
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    file.write(Content);
}

} // namespace

TEST(RtfReaderCorpus, EveryFileReadsAsRecorded)
{
    const QStringList files = CorpusFiles();
    ASSERT_GE(files.size(), 7);
    for (const QString& path : files) {
        const QByteArray data = ReadFile(path);
        const QByteArray whole = ReadWhole(data);
        EXPECT_EQ(ReadFromDevice(data), whole) << path.toStdString();
        const QString expectedPath =
            SourcePath(CorpusFolder) + QFileInfo(path).completeBaseName() + QStringLiteral(".items");
        if (Recording()) {
            Record(expectedPath, whole);
            continue;
        }
        const QByteArray expected = ReadFile(expectedPath);
        // Line by line, so that a failure shows the items that differ.
        EXPECT_EQ(whole.split('\n'), expected.split('\n')) << path.toStdString();
    }
}

TEST(RtfReaderCorpus, DamagedVariantsReadAsRecorded)
{
    QByteArray digests;
    for (const QString& path : CorpusFiles()) {
        const QString name = QFileInfo(path).fileName();
        digests += name.toLatin1() + ' ' + MutationsDigest(ReadFile(path), name) + '\n';
    }
    const QString expectedPath = SourcePath(CorpusFolder) + QStringLiteral("mutations.sha256");
    if (Recording())
        return Record(expectedPath, digests);
    EXPECT_EQ(digests.split('\n'), ReadFile(expectedPath).split('\n'));
}
