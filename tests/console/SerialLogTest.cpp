// Every line form of the communication log (text, style, time stamp, trailing tab), the line
// counter, the log across a close and a start, and saving the log as RTF or text.

#include "tests/console/SerialFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// Tests the console window's communication log through the SerialWindowTest fixture. Most tests
// run an action, collect only the lines that the action appended to the window's rich log
// document, and match each line as a whole-line regular expression together with its style number.
// SerialSaveLogTest adds helpers that answer the Save Log file dialog and any message boxes, and
// drive the close path that writes the log into the temp folder. Several tests switch off
// clear-on-start and then close and reshow the window, so steps must stay in order: what one close
// saves is what the next ShownWindow loads. The German locale is set in SerialLogTest's SetUp and
// reset in TearDown, because the stamp and date patterns depend on the locale's separators.
const QString Stamp = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d: ");
// de_DE: short date dd.MM.yy, long time HH:mm:ss.
const QString DateTime = QStringLiteral("\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d");
// This is the exact first line of every log; tests pass it through Literal so that its dots match
// only dots.
const QString Header = QStringLiteral("Quellmark Tellvane Pro for Modbus Devices, Version: 2.0.6.2");

// Base fixture for the log tests: it shows the window under a German default locale and offers
// helpers that collect the new lines and compare them.
class SerialLogTest : public SerialWindowTest
{
protected:
    void SetUp() override
    {
        // The locale is set before ShownWindow so that the start lines written while the window
        // comes up already use the dd.MM.yy date matched by DateTime.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ShownWindow();
    }
    // Resets the default locale to C so that later tests, including those on the plain
    // SerialWindowTest fixture, do not inherit the German formats.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // The lines added by Action, each with its text style.
    QList<QPair<QString, qint32>> LinesOf(const std::function<void()>& Action)
    {
        // The index of the first new item is the line count taken before Action runs. If Action
        // clears the log, ItemCount can fall below before, the loop does not run, and the result
        // is empty.
        const qint32 before = Window().CommunicationLog->LineCount();
        Action();
        QList<QPair<QString, qint32>> lines;
        // The document reference is taken after Action, so it sees every item that Action
        // appended.
        const RichLogDocument& document = Window().CommunicationLog->RVData();
        for (qint32 i = before; i < document.ItemCount(); ++i)
            lines.append({document.GetItemText(i), document.GetItemStyle(i)});
        return lines;
    }

    // Checks the lines against patterns (regular expressions of the whole line) and styles.
    static void ExpectLines(const QList<QPair<QString, qint32>>& Lines, const QList<QPair<QString, qint32>>& Expected)
    {
        // This is an ASSERT so that a wrong count stops the check before Expected is indexed out
        // of range.
        ASSERT_EQ(Lines.size(), Expected.size());
        for (qsizetype i = 0; i < Lines.size(); ++i) {
            // Each failure below is tagged with the index of the line it concerns.
            SCOPED_TRACE(i);
            // Anchoring makes the pattern cover the whole text. For example, "plain\\t" does not
            // match a line that lacks the trailing tab.
            const QRegularExpression pattern(QRegularExpression::anchoredPattern(Expected[i].first));
            EXPECT_TRUE(pattern.match(Lines[i].first).hasMatch())
                << Lines[i].first.toStdString() << " !~ " << Expected[i].first.toStdString();
            EXPECT_EQ(Lines[i].second, Expected[i].second);
        }
    }

    // Escapes regex metacharacters such as dots, brackets and the pipe, so that fixed text matches
    // only itself.
    static QString Literal(const QString& Text) { return QRegularExpression::escape(Text); }
};

// The first start writes four lines, but the counter shows one less than LineCount: four lines
// display as "Lines: 3".
TEST_F(SerialLogTest, FirstStartWritesTheHeaderAndTheStartLines)
{
    QList<QPair<QString, qint32>> lines;
    // These lines exist before the test body runs, so they are read through the fixture's LogTexts
    // and LogStyles instead of LinesOf.
    for (qint32 i = 0; i < Window().CommunicationLog->LineCount(); ++i)
        lines.append({LogTexts()[i], LogStyles()[i]});
    ExpectLines(lines, {{Literal(Header), 11},
                        {"Clear Log : Start > " + DateTime + "\\t", 9},
                        {"Start Program: " + DateTime + "\\t", 9},
                        {" \\t", 9}});
    EXPECT_EQ(Window().LineCounter->text(), QStringLiteral("Lines: 3"));
}

TEST_F(SerialLogTest, PlainTimedAndUnstampedLines)
{
    TSerialSetup& window = Window();
    // Five calls add only four lines, because a timed line with empty text adds nothing.
    // LogPlainLine appends a tab; LogLine gets a stamp only when its flag is true.
    ExpectLines(LinesOf([&] {
                    window.LogPlainLine("plain", 9);
                    window.LogLine("timed", 12, true);
                    window.LogLine("bare", 11, false);
                    window.LogTimedLine("", 12);
                    window.LogTimedLine("Error > Device busy", 12);
                }),
                {{"plain\\t", 9}, {Stamp + "timed", 12}, {"bare", 11}, {Stamp + "Error > Device busy", 12}});
    // Four start lines plus four new ones make eight, which the counter shows as "Lines: 7".
    EXPECT_EQ(window.LineCounter->text(), QStringLiteral("Lines: 7"));
}

TEST_F(SerialLogTest, TimeStampUsesTheLocaleTimeSeparator)
{
    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland)); // 14.03.07 for 14:03:07
    // The locale is changed after the window is shown, yet the stamp uses its dots, so the stamp
    // format follows the default locale in effect at each line.
    ExpectLines(LinesOf([&] { Window().LogLine("x", 10, true); }), {{"\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\d: x", 10}});
}

// A stamp is the local time of its moment, also after the system's time zone has changed.
TEST_F(SerialLogTest, TimeStampsFollowAChangeOfTimeZone)
{
    // Whether TZ was set is kept apart from its value, so the end can tell an unset variable from
    // an empty one and restore either.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    const auto stampOfNewLine = [this] {
        const auto lines = LinesOf([this] { Window().LogLine("x", 10, true); });
        // Each \\D accepts any time separator, so the stamp parses under any locale.
        const auto match = QRegularExpression(QStringLiteral("^(\\d\\d)\\D(\\d\\d)\\D(\\d\\d)\\.(\\d\\d\\d): x$"))
                               .match(lines.value(0).first);
        EXPECT_TRUE(match.hasMatch()) << lines.value(0).first.toStdString();
        return QTime(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                     match.captured(4).toInt());
    };
    // POSIX zones: three and a half hours west of UTC, five and a half east, UTC itself.
    for (const char* posixZone : {"AAA+3:30", "BBB-5:30", "CCC+0"}) {
        SCOPED_TRACE(posixZone);
        stampOfNewLine(); // a stamp in the old zone just before the change
        qputenv("TZ", posixZone);
        // tzset makes the C library in this process reread TZ before the next stamp.
        tzset();
        // Waits, polling every 5 ms, until the wall-clock second changes, so that the stamp taken
        // below lies in a later second than the one written in the old zone.
        const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
        while (QDateTime::currentMSecsSinceEpoch() / 1000 == second)
            QThread::msleep(5);
        const QTime before = QTime::currentTime();
        const QTime stamp = stampOfNewLine();
        const QTime after = QTime::currentTime();
        // Within the moment of the call, also across midnight.
        EXPECT_LE((before.msecsTo(stamp) + 86400000) % 86400000, (before.msecsTo(after) + 86400000) % 86400000)
            << before.toString("HH:mm:ss.zzz").toStdString() << " " << stamp.toString("HH:mm:ss.zzz").toStdString();
    }
    // Puts back the TZ state saved at the start, then applies it with tzset.
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
}

TEST_F(SerialLogTest, PortSetupBanners)
{
    TSerialSetup& window = Window();
    // These combo indices give the texts expected below: ComPort 2 is Com3, BaudR 4 is 19200,
    // Parity 2 is Even, and StopBits 1 is 2 Stop Bits.
    window.ComPort->setCurrentIndex(2);
    window.BaudR->setCurrentIndex(4);
    window.Parity->setCurrentIndex(2);
    window.StopBits->setCurrentIndex(1);
    window.EchoB->setChecked(true);
    window.Transmit_Delay->setText("20");
    // The response text appears verbatim in the banner, hex suffix included, as "1F4h ms".
    window.Response->setText("1F4h");
    ExpectLines(
        LinesOf([&] { window.LogPortSetup(); }),
        {{Stamp + "={27}\\[Serial Port Setup\\]={41}", 10},
         {Stamp + Literal("Com3, Baud Rate: 19200, Data Bits: 8 Bits, Parity: Even, Stop Bits: 2 Stop Bits"), 10},
         {Stamp + Literal("Echoback: On, RTS Control: Off, Transmit Delay: 20 ms, Response Delay: 1F4h ms"), 10},
         {Stamp + "={87}", 10}});

    // Showing the Ethernet page switches to the three-line Ethernet banner, which has no echo
    // line. Its delays read 5 and 100 ms, not the 20 ms and 1F4h typed on the serial page.
    window.cpcStp1->setCurrentWidget(window.ctsStp1_Ethr);
    window.IpAddr->setText("10.1.2.3");
    window.FixedPort502->setText("1502");
    ExpectLines(LinesOf([&] { window.LogPortSetup(); }),
                {{Stamp + "={26}\\[Ethernet Port Setup\\]={40}", 10},
                 {Stamp + Literal("IP: 10.1.2.3, Port Number: 1502, Transmit Delay: 5 ms, Response Delay: 100 ms"), 10},
                 {Stamp + "={87}", 10}});
}

TEST_F(SerialLogTest, RequestLinesWithAndWithoutCounts)
{
    TSerialSetup& window = Window();
    // The Exit handlers are called with nullptr so that the typed counts are taken in as if focus
    // had left each box.
    const auto setCounts = [&](const char* Read, const char* Write) {
        window.TotalRead->setText(Read);
        window.TotalReadExit(nullptr);
        window.TotalWrite->setText(Write);
        window.TotalWriteExit(nullptr);
    };
    // Each register gets six calls, but only three lines are expected, so one value of the flag
    // logs nothing.
    const auto requests = [&](quint16 Register) {
        return LinesOf([&] {
            window.LogReadRequest(Register, true);
            window.LogWriteMultipleRequest(Register, true);
            window.LogWriteSingleRequest(Register, true);
            window.LogReadRequest(Register, false);
            window.LogWriteMultipleRequest(Register, false);
            window.LogWriteSingleRequest(Register, false);
        });
    };

    // A count of 1 leaves out the "Number of Registers" part, and the register is shown as four
    // hex digits.
    setCounts("1", "1");
    ExpectLines(requests(1), {{Stamp + Literal("|-> Read Register: 0001"), 10},
                              {Stamp + Literal("|-> Write Register: 0001"), 10},
                              {Stamp + Literal("|-> Write Register: 0001"), 10}});

    // The count "0Bh" is shown as "Bh", and 0xABC as 0ABC. A single-register write never shows a
    // count.
    setCounts("10", "0Bh");
    ExpectLines(requests(0xABC), {{Stamp + Literal("|-> Read Register: 0ABC, Number of Registers : 10"), 10},
                                  {Stamp + Literal("|-> Write Register: 0ABC, Number of Registers : Bh"), 10},
                                  {Stamp + Literal("|-> Write Register: 0ABC"), 10}});

    // With hex view off, registers are decimal with a d suffix, while the counts keep the text
    // they were shown with.
    window.LogHexView->setChecked(false);
    ExpectLines(requests(1), {{Stamp + Literal("|-> Read Register: 1d, Number of Registers : 10"), 10},
                              {Stamp + Literal("|-> Write Register: 1d, Number of Registers : Bh"), 10},
                              {Stamp + Literal("|-> Write Register: 1d"), 10}});
}

TEST_F(SerialLogTest, DataBlockOfTheReadCells)
{
    TSerialSetup& window = Window();
    // List index 0 is cell 001, index 16 is cell 017, and index 124 is cell 125, the last one.
    window.ListReadRegisters[0]->setText("00FF");
    window.ListReadRegisters[16]->setText("Error");
    window.ListReadRegisters[124]->setText("-");
    // 125 cells at 16 per line make eight data lines (7 × 16 = 112, plus a last line of 13), and
    // with the start and end lines that makes 10.
    const auto lines = LinesOf([&] { QTest::mouseClick(window.CopyToLog, Qt::LeftButton); });

    QString first;
    // The first data line pads cell numbers to three digits, 001 to 016, and every other cell
    // shows 0.
    for (int cell = 1; cell <= 16; ++cell)
        first += QStringLiteral("[%1:%2]").arg(cell, 3, 10, QLatin1Char('0')).arg(cell == 1 ? "00FF" : "0");
    QString last;
    // The last line holds cells 113 to 125, which are already three digits, so no padding is
    // needed.
    for (int cell = 113; cell <= 125; ++cell)
        last += QStringLiteral("[%1:%2]").arg(cell).arg(cell == 125 ? "-" : "0");
    ASSERT_EQ(lines.size(), 10);
    ExpectLines({lines[0], lines[1], lines[2], lines[8], lines[9]},
                {{Stamp + Literal("-> Start Data Block Read Registers"), 10},
                 {Literal(first), 11},
                 {Literal("[017:Error]") + "(\\[0\\d\\d:0\\]){15}", 11},
                 {Literal(last), 11},
                 {Stamp + Literal("-> End Data Block Read Registers"), 10}});
}

TEST_F(SerialLogTest, DecimalReadValuesOfFiveDigitsKeepTheirD)
{
    TSerialSetup& window = Window();
    // With read hex view off and only three values, decimal cells keep their d suffix even at five
    // digits, and cell 004 onward shows "-".
    window.ReadHexView->setChecked(false);
    window.ShowReadValues({12345, 9999, 65535}, 3);
    const auto lines = LinesOf([&] { QTest::mouseClick(window.CopyToLog, Qt::LeftButton); });
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines[1].first.startsWith(QStringLiteral("[001:12345d][002:9999d][003:65535d][004:-]")))
        << lines[1].first.toStdString();
}

TEST_F(SerialLogTest, ClearLogLeavesTheHeaderLines)
{
    TSerialSetup& window = Window();
    window.LogLine("old", 10, true);
    // After the clear, an empty action appends nothing, so LinesOf returns no lines.
    QTest::mouseClick(window.ClearLog2, Qt::LeftButton);
    ExpectLines(LinesOf([] {}), {});
    QList<QPair<QString, qint32>> lines;
    for (qint32 i = 0; i < window.CommunicationLog->LineCount(); ++i)
        lines.append({LogTexts()[i], LogStyles()[i]});
    // Two lines remain, and the counter shows one less: "Lines: 1".
    ExpectLines(lines, {{Literal(Header), 11}, {"Clear Log : Start > " + DateTime + "\\t", 9}});
    EXPECT_EQ(window.LineCounter->text(), QStringLiteral("Lines: 1"));

    window.ClearLog->trigger(); // the Edit menu's item does the same
    // The menu command also leaves exactly the header and the clear line.
    EXPECT_EQ(window.CommunicationLog->LineCount(), 2);
}

TEST_F(SerialLogTest, LogCarriesOverToTheNextStartUnlessClearedOnStart)
{
    Window().LogLine("kept from the first run", 10, false);
    Window().cbClearLogOnStart->setChecked(false);
    // With clear-on-start off, the close writes the log as an RTF file into the temp folder.
    CloseWindow();
    EXPECT_TRUE(QFile::exists(m_folders.TempFolder() + "/QMTVPRO-MB.rtf"));

    ShownWindow();
    QStringList texts = LogTexts();
    // The reloaded log keeps the four start lines of the first run, then the kept line, then the
    // End Program line and a blank tab line added by the close. The new start appends only its
    // Start Program line, at index 7.
    ASSERT_GE(texts.size(), 8);
    EXPECT_EQ(texts[0], Header);
    EXPECT_EQ(texts[4], QStringLiteral("kept from the first run"));
    EXPECT_TRUE(QRegularExpression("^End Program: " + DateTime + "\\t$").match(texts[5]).hasMatch())
        << texts[5].toStdString();
    EXPECT_EQ(texts[6], QStringLiteral(" \t"));
    EXPECT_TRUE(texts[7].startsWith(QStringLiteral("Start Program: ")));
    EXPECT_EQ(LogStyles()[7], 9);

    Window().cbClearLogOnStart->setChecked(true);
    CloseWindow();
    ShownWindow();
    texts = LogTexts();
    // With clear-on-start on, the next start writes the same four lines as a first start.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], Header);
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Clear Log : Start > ")));
}

TEST_F(SerialWindowTest, RefusedTempFolderKeepsTheLogInTheWindowOnly)
{
    // A link in place of the private folder: the temp folder is refused and comes back empty.
    QTemporaryDir elsewhere;
    // The link occupies the exact path of the private temp folder, so the window finds a link
    // where it expects its folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), m_folders.TempFolder()));
    // With WINTEMP empty, a log name joined to it would become one of these root paths, so none
    // may exist before or after.
    const QStringList rootFiles = {QStringLiteral("/QMTVPRO-MB.rvf"), QStringLiteral("/QMTVPRO-MB.rtf")};
    for (const QString& file : rootFiles)
        ASSERT_FALSE(QFile::exists(file)) << "left by something else";

    // Accepts the first message box that shows.
    ModalAnswer warning([](QWidget* Box) { static_cast<QMessageBox*>(Box)->accept(); }, "QMessageBox");
    ShownWindow();
    EXPECT_TRUE(QTest::qWaitFor([&warning] { return warning.Answered(); })) << "the user is told at the start";
    EXPECT_EQ(Window().WINTEMP, QString());
    EXPECT_EQ(LogTexts().size(), 4) << "the log itself works";
    CloseWindow();

    for (const QString& file : rootFiles) {
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
        // Removes any root file, so that a failure here does not also fail the precheck of later
        // tests.
        QFile::remove(file);
    }
    // Nothing is written through the link into the folder it points to.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// Where the file system has no unnamed files, a save killed before its end leaves its
// temporary file (the log's name, a dot and six letters or digits). The next start removes
// such files, but only its own, and never one that another console is still writing.
TEST_F(SerialWindowTest, StartRemovesOnlyTheStaleSaveFilesOfItsLog)
{
    // One file planted in the temp folder, together with the outcome the next start must produce
    // for it.
    struct LeftFile
    {
        const char* Name;
        bool Old;     // last changed an hour ago, else just now
        bool Locked;  // held by a save in progress
        bool Removed; // what the start does with it
    };
    // Only the two old, unlocked names of the form log name, dot, exactly six letters or digits
    // are removed. The table also covers a recent file, a locked file, "bak", seven characters, an
    // underscore, the other log's name, a foreign name and an extra prefix.
    const std::vector<LeftFile> files = {
        {"QMTVPRO-MB.rtf.a1B2c3", true, false, true},  {"QMTVPRO-MB.rtf.ZZZZZZ", true, false, true},
        {"QMTVPRO-MB.rtf.Zz9Yy8", true, true, false},  {"QMTVPRO-MB.rtf.q1w2e3", false, false, false},
        {"QMTVPRO-MB.rtf.bak", true, false, false},    {"QMTVPRO-MB.rtf.a1B2c3d", true, false, false},
        {"QMTVPRO-MB.rtf.a1B_c3", true, false, false}, {"QMTVPRO-MB.rvf.a1B2c3", true, false, false},
        {"notes.rtf.a1B2c3", true, false, false},      {"xQMTVPRO-MB.rtf.a1B2c3", true, false, false},
    };
    // Writes a cut-short RTF start and, when Old, moves the modification time back 3600 s.
    const auto leave = [](const QString& Path, bool Old) {
        QFile left(Path);
        return left.open(QIODevice::WriteOnly) && left.write("{\\rtf1 cut short") > 0 && left.flush() &&
               (!Old ||
                left.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    };
    const QString folder = Window().WINTEMP; // the window's creation makes the folder
    ASSERT_FALSE(folder.isEmpty());
    std::vector<int> locks;
    for (const LeftFile& file : files) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(file.Name);
        ASSERT_TRUE(leave(path, file.Old));
        if (file.Locked) {
            // An exclusive, non-blocking flock on a separate descriptor is held until the loop at
            // the end closes it, standing in for a save still in progress.
            locks.push_back(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
        }
    }
    // A link with a save file's name, to a stale-looking file elsewhere: neither is ours to remove.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    ASSERT_TRUE(leave(target, true));
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/QMTVPRO-MB.rtf.L1nk00")));

    ShownWindow();
    for (const LeftFile& file : files)
        EXPECT_NE(QFile::exists(folder + QLatin1Char('/') + QString::fromLatin1(file.Name)), file.Removed) << file.Name;
    // The link stays a link, and the file it points to survives as well.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/QMTVPRO-MB.rtf.L1nk00")).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    for (int lock : locks)
        ::close(lock);
}

TEST_F(SerialLogTest, CopyPutsTheSelectionOnTheClipboard)
{
    TSerialSetup& window = Window();
    window.LogLine("copy me", 10, false);
    const qint32 last = window.CommunicationLog->LineCount() - 1;
    // Selects offsets 0 to 7 of the last line, which is the seven characters of "copy me".
    window.CommunicationLog->SetSelectionBounds(last, 0, last, 7);
    window.N1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
}

// Adds helpers that drive the Save Log dialog and answer the message boxes shown during an action.
class SerialSaveLogTest : public SerialLogTest
{
protected:
    // What the file dialog showed when it opened, recorded before it is answered.
    struct DialogSeen
    {
        QString Title;
        QStringList Filters;
        QString SelectedFilter;
        QString DefaultSuffix;
        QString Folder;
    };

    // Runs the Save Log command; the dialog is answered with FileName in Filter (its position
    // in the list), or cancelled when FileName is empty.
    DialogSeen SaveThroughDialog(const QString& FileName, int Filter)
    {
        DialogSeen seen;
        // The callback runs when the dialog shows. An ASSERT inside it returns only from the
        // lambda, leaving seen partly filled.
        ModalAnswer answer([&](QWidget* Dialog) {
            auto* dialog = qobject_cast<QFileDialog*>(Dialog);
            ASSERT_NE(dialog, nullptr);
            seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->selectedNameFilter(), dialog->defaultSuffix(),
                    dialog->directory().absolutePath()};
            if (FileName.isEmpty()) {
                dialog->reject();
                return;
            }
            // fileTypeCombo is a child of Qt's widget-based file dialog, so the test needs the
            // non-native dialog.
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            // Home followed by Filter presses of Down selects the filter at index Filter.
            QTest::keyClick(types, Qt::Key_Home); // the user's choice, by keyboard
            for (int i = 0; i < Filter; ++i)
                QTest::keyClick(types, Qt::Key_Down);
            TypeFileName(dialog, FileName);
        });
        // The call returns once the dialog has been answered, and Answered confirms that the
        // callback ran.
        Window().SaveButton->trigger();
        EXPECT_TRUE(answer.Answered());
        return seen;
    }

    // Types the name into the dialog's file name box and presses its Save button.
    static void TypeFileName(QFileDialog* Dialog, const QString& Name)
    {
        auto* box = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(box, nullptr);
        box->setText(Name);
        // accept is virtual, so the QDialog cast still reaches QFileDialog's accept, which reads
        // the name box.
        static_cast<QDialog*>(Dialog)->accept(); // what the Save button does
    }

    QString Documents(const QString& Name) const { return m_folders.DocumentsFolder() + QLatin1Char('/') + Name; }

    static QByteArray Contents(const QString& Path)
    {
        QFile file(Path);
        // A file that cannot be opened reads as empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs Action, answering every message box that shows meanwhile; their texts, in order.
    static QStringList MessagesWhile(const std::function<void()>& Action)
    {
        QStringList shown;
        // A 10 ms timer accepts whatever message box is modal. It fires during the modal event
        // loops that Action starts, and it stops when the function returns.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown << box->text();
                box->accept();
            }
        });
        answerer.start(10);
        Action();
        return shown;
    }
};

TEST_F(SerialSaveLogTest, DialogOpensInDocumentsWithBothFormatsAndKeepsTheLastChoice)
{
    // An empty name cancels the dialog, recording what it showed without saving.
    const DialogSeen first = SaveThroughDialog(QString(), 0);
    EXPECT_EQ(first.Title, QStringLiteral("Save Log File"));
    EXPECT_EQ(first.Filters, QStringList({"RTF File (*.rtf)", "Text File (*.txt)"}));
    EXPECT_EQ(first.SelectedFilter, QStringLiteral("RTF File (*.rtf)"));
    EXPECT_EQ(first.DefaultSuffix, QStringLiteral("rtf"));
    EXPECT_EQ(first.Folder, QDir(m_folders.DocumentsFolder()).absolutePath());
    EXPECT_TRUE(QDir(m_folders.DocumentsFolder()).isEmpty(QDir::Files)) << "cancelling saves nothing";

    // Saving with the text filter is remembered, so the next dialog opens with the text filter and
    // the txt suffix.
    SaveThroughDialog(QStringLiteral("as-text"), 1);
    const DialogSeen next = SaveThroughDialog(QString(), 0);
    EXPECT_EQ(next.SelectedFilter, QStringLiteral("Text File (*.txt)"));
    EXPECT_EQ(next.DefaultSuffix, QStringLiteral("txt"));
}

TEST_F(SerialSaveLogTest, WithoutADocumentsFolderTheDialogOpensInTheHomeFolder)
{
    // Home is the parent folder of Documents.
    const QString home = QFileInfo(m_folders.DocumentsFolder()).absolutePath();
    CloseWindow();
    // The folder is removed between a close and a start, so the new window looks for it afresh.
    ASSERT_TRUE(QDir(m_folders.DocumentsFolder()).removeRecursively());
    ShownWindow();
    EXPECT_EQ(SaveThroughDialog(QString(), 0).Folder, home);
}

TEST_F(SerialSaveLogTest, SavesTheWholeLogAsRtfOrAsText)
{
    Window().LogLine("the line to find", 10, false);
    // The names have no suffix; the filter's default suffix supplies .rtf or .txt.
    SaveThroughDialog(QStringLiteral("log-as-rtf"), 0);
    SaveThroughDialog(QStringLiteral("log-as-text"), 1);

    const QByteArray rtf = Contents(Documents("log-as-rtf.rtf"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.left(40).toStdString();
    EXPECT_TRUE(rtf.contains("the line to find"));

    EXPECT_EQ(QDir(m_folders.DocumentsFolder()).entryList(QDir::Files),
              QStringList({"log-as-rtf.rtf", "log-as-text.txt"}));
    // The text file starts with the header line, then the clear line at index 1 and Start Program
    // at index 2.
    const QStringList text = QString::fromUtf8(Contents(Documents("log-as-text.txt"))).split('\n');
    ASSERT_GE(text.size(), 5);
    EXPECT_EQ(text[0], Header);
    EXPECT_TRUE(text[2].startsWith(QStringLiteral("Start Program: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("the line to find")));
}

TEST_F(SerialSaveLogTest, FailedSaveShowsAWarningWithFileAndReason)
{
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalAnswer warning(
        [&](QWidget* Dialog) {
            auto* box = static_cast<QMessageBox*>(Dialog);
            shown = box->text();
            icon = box->icon();
            box->accept();
        },
        "QMessageBox");
    // The name is relative to Documents, where no-such-folder does not exist, so the save fails
    // with ENOENT.
    ModalAnswer chooseFile(
        [&](QWidget* Dialog) {
            auto* dialog = static_cast<QFileDialog*>(Dialog);
            TypeFileName(dialog, QStringLiteral("no-such-folder/log.rtf"));
        },
        "QFileDialog");
    Window().SaveButton2->click();
    EXPECT_TRUE(warning.Answered());
    EXPECT_EQ(icon, QMessageBox::Warning);
    // The warning names the full path, with Documents joined in front of the typed name.
    EXPECT_TRUE(shown.contains(Documents("no-such-folder/log.rtf"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("No such file or directory"))) << shown.toStdString();
}

// Two consoles at once: the second finds the shared overflow cache held by the first. Each one
// still saves the whole history it loaded, and the one closed last writes the log that stays.
TEST_F(SerialSaveLogTest, TwoConsolesEachSaveTheWholeHistoryAndTheLastClosedWins)
{
    const QString savedLog = m_folders.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf");
    constexpr int HistoryLines = 3000; // three times the view's cap
    Window().cbClearLogOnStart->setChecked(false);
    for (int i = 0; i < HistoryLines; ++i)
        Window().LogLine(QStringLiteral("history line %1").arg(i), 10, false);
    CloseWindow();
    // All 3000 lines are saved, although the view holds at most a third of them.
    ASSERT_EQ(Contents(savedLog).count("history line "), HistoryLines);

    ShownWindow().LogLine("the first console's line", 10, false);
    // The second window is built directly, so both consoles run at once over the same temp folder.
    auto second = std::make_unique<TSerialSetup>();
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
    second->LogLine("the second console's line", 10, false);
    second->close();
    second.reset();
    QByteArray log = Contents(savedLog);
    // The second console's save still holds the whole history it loaded, plus its own line.
    EXPECT_EQ(log.count("history line "), HistoryLines);
    EXPECT_TRUE(log.contains("the second console's line"));

    CloseWindow();
    log = Contents(savedLog);
    EXPECT_EQ(log.count("history line "), HistoryLines);
    EXPECT_TRUE(log.contains("the first console's line"));
    // The first console closes last, so its save replaces the second's.
    EXPECT_FALSE(log.contains("the second console's line"));
    // Hidden is included so that dot files left by a save would show up here.
    EXPECT_EQ(QDir(m_folders.TempFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"QMTVPRO-MB.rtf", "QMTVPRO-MB.rvf"}));
}

TEST_F(SerialSaveLogTest, FailedSaveAtCloseSaysSoOnceAndLeavesTheOldLog)
{
    const QString savedLog = m_folders.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf");
    Window().LogLine("kept from the first session", 10, false);
    Window().cbClearLogOnStart->setChecked(false);
    CloseWindow();
    const QByteArray oldLog = Contents(savedLog);
    ASSERT_FALSE(oldLog.isEmpty());
    ShownWindow().LogLine("lost with the full disk", 10, false);

    // Every message box that shows while the window closes, answered and counted.
    const QStringList shown = MessagesWhile([this] {
        // Writes are limited for this close only; the limit ends before the log is read back.
        ScopedFileSizeLimit diskFull(64);
        CloseWindow();
    });

    // Exactly one message is shown, so the failure is reported once.
    ASSERT_EQ(shown.size(), 1) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(shown[0].contains(savedLog)) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("File too large"))) << shown[0].toStdString();
    // The failed save leaves the earlier log byte for byte.
    EXPECT_EQ(Contents(savedLog), oldLog);
    EXPECT_EQ(QDir(m_folders.TempFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"QMTVPRO-MB.rtf", "QMTVPRO-MB.rvf"}))
        << "no part of the failed save is left";

    // The next start goes on from the old log, and a close with room saves without a word.
    ShownWindow();
    // The start loads the old log, so the line written before the failed close is gone.
    EXPECT_TRUE(LogTexts().contains(QStringLiteral("kept from the first session")));
    EXPECT_FALSE(LogTexts().contains(QStringLiteral("lost with the full disk")));
    EXPECT_EQ(MessagesWhile([this] { CloseWindow(); }), QStringList());
    // With room again, the close saves without a message, and the log changes.
    EXPECT_NE(Contents(savedLog), oldLog);
}

// Lines that the overflow cache cannot take while the console runs (its disk is full): the log
// says so once, in red, as they begin to be dropped, and the close says how many are missing,
// whether its own save succeeds or fails as well.
class DroppedLinesTest : public SerialSaveLogTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(DroppedLinesTest, AreToldOnceInTheLogAndCountedAtTheClose)
{
    // True closes with room; false closes with the write limit still in place.
    const bool roomAtClose = GetParam();
    const QString savedLog = m_folders.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf");
    TSerialSetup& window = ShownWindow();
    const auto dropped = [&window] { return window.m_rvlDataLog.DroppedLines(); };
    {
        const ScopedFileSizeLimit diskFull(64);
        // Up to the first block that cannot be kept, then three blocks more.
        for (int i = 0; i < 2000 && dropped() == 0; ++i)
            window.LogLine(QStringLiteral("line %1").arg(i), 10, false);
        for (int i = 0; i < 300; ++i)
            window.LogLine(QStringLiteral("later line %1").arg(i), 10, false);
    }
    ASSERT_GT(dropped(), 0);
    // The reason text is the system's message for EFBIG, as the window reports it.
    const QString reason = qt_error_string(EFBIG);
    const QRegularExpression told(QRegularExpression::anchoredPattern(
        Stamp + Literal("Error > Older log lines are being dropped") + ".*" + Literal("(" + reason + ")")));
    const QStringList texts = LogTexts();
    qint32 toldLines = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (told.match(texts[i]).hasMatch()) {
            ++toldLines;
            // The notice of dropping uses the red style.
            EXPECT_EQ(LogStyles()[i], CourierRedStyle);
        }
    }
    EXPECT_EQ(toldLines, 1);
    const QString count = QString::number(dropped());
    // The log's first line marks where the dropped lines were, with their count.
    const QString gap = texts.first();
    EXPECT_TRUE(gap.startsWith("Error > " + count + " older log lines are missing here")) << gap.toStdString();

    const QStringList shown = MessagesWhile([&] {
        std::optional<ScopedFileSizeLimit> diskFull;
        if (!roomAtClose)
            diskFull.emplace(64);
        CloseWindow();
    });
    // Either way, exactly one box tells the count and the reason.
    ASSERT_EQ(shown.size(), 1) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(shown[0].contains(savedLog)) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(count + " older lines of the log could not be kept (" + reason + ")"))
        << shown[0].toStdString();
    // The gap line reaches the saved log only when the close has room to write.
    EXPECT_EQ(Contents(savedLog).contains(gap.toUtf8()), roomAtClose);
}

// The generated suffixes name the two cases, WithRoom and OnAFullDisk.
INSTANTIATE_TEST_SUITE_P(Close, DroppedLinesTest, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "WithRoom" : "OnAFullDisk"; });

// The status bar's notice about dropped lines with no run going: it shows at once, with the count
// and the reason that the box at Exit gives. Closed by the user it stays closed while lines go on
// being dropped; a cleared log that drops lines again shows it again, counted afresh.
TEST_F(SerialSaveLogTest, DroppedLinesNoticeShowsAtOnceAndAgainAfterAClear)
{
    TSerialSetup& window = ShownWindow();
    TStatusNotice* notice = window.DroppedLinesNotice;
    // Builds the expected notice from the current drop count and the EFBIG reason.
    const auto note = [&window] {
        return QStringLiteral("%1 older lines of the log could not be kept (%2)")
            .arg(window.m_rvlDataLog.DroppedLines())
            .arg(qt_error_string(EFBIG));
    };
    int line = 0;
    // Logs at most 2000 lines and stops as soon as lines are being dropped; line keeps counting
    // across calls.
    const auto logUntilDropping = [&] {
        for (int i = 0; i < 2000 && !window.m_rvlDataLog.LinesBeingDropped(); ++i)
            window.LogLine(QStringLiteral("line %1").arg(line++), 10, false);
    };
    {
        const ScopedFileSizeLimit diskFull(64);
        EXPECT_FALSE(notice->isVisible());
        logUntilDropping();
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->Text(), note());

        // Closing the notice hides it until a clear resets it.
        QTest::mouseClick(notice->CloseButton(), Qt::LeftButton);
        EXPECT_FALSE(notice->isVisible());
        for (int i = 0; i < 300; ++i)
            window.LogLine(QStringLiteral("line %1").arg(line++), 10, false);
        EXPECT_FALSE(notice->isVisible()) << "closed, it came back while lines went on being dropped";

        // The clear hides the notice and starts a fresh count.
        window.ClearLog2->click();
        EXPECT_FALSE(notice->isVisible());
        logUntilDropping();
        EXPECT_TRUE(notice->isVisible()) << "a cleared log that drops lines does not tell it";
        EXPECT_EQ(notice->Text(), note());
        // The count is that of the second round only, not added to the first round's.
        EXPECT_EQ(window.m_rvlDataLog.DroppedLines(), 99) << "counted afresh";
    }
    const QString told = notice->Text();
    // The box at Exit repeats the notice's text.
    const QStringList shown = MessagesWhile([this] { CloseWindow(); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(told)) << shown[0].toStdString();
}

} // namespace
