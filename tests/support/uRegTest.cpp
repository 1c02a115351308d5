/*
 * Checks TReg, which reads and writes named text values under a path and section in one store file
 * per root, against the raw bytes of that file and against TFileRegistry used directly. Each test
 * runs in the fixture's scoped config home, with the path set to BasePath. Helpers read the store
 * bytes, or write and inspect typed values through TFileRegistry and so bypass TReg. The tests pin
 * down text-to-number conversion, default and range clamping, that reads create nothing, that each
 * write stores text and closes its key, and how a broken store and a failed write are handled.
 */
#include "support/uReg.h"

#include "platform/user/ConfigFolder.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Relative path that TReg puts in front of every section; StoreRaw and StoredType spell the same
// key absolutely, with a leading backslash.
const QString BasePath = QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE");
const QString SetupSection = QStringLiteral("SETUP");

class RegTest : public ::testing::Test
{
protected:
    // SetPath runs in the body, after both members are built, so every test starts on BasePath
    // under the default current-user root.
    RegTest() { m_reg.SetPath(BasePath); }

    // Builds the store path for one root, e.g. HKEY_LOCAL_MACHINE gives <config
    // folder>/registry/HKEY_LOCAL_MACHINE.reg, the file a TReg with that root writes.
    static QString StoreFile(const char* root = "HKEY_CURRENT_USER")
    {
        return ProgramConfigFolder() + QStringLiteral("/registry/") + QLatin1String(root) + QStringLiteral(".reg");
    }

    static QByteArray FileBytes(const char* root = "HKEY_CURRENT_USER")
    {
        QFile file(StoreFile(root));
        // A store that does not exist reads as empty bytes, so a before/after comparison also
        // holds when nothing was written yet.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Stores a raw value of any type under BasePath\SETUP, past the component.
    static void StoreRaw(const QString& name, quint32 type, const QByteArray& data)
    {
        TFileRegistry registry;
        // The second argument asks for the key to be created; a failed ASSERT returns only from
        // this helper, so it skips the write but not the calling test.
        ASSERT_TRUE(registry.OpenKey(QLatin1Char('\\') + BasePath + QStringLiteral("\\SETUP"), true));
        registry.WriteValue(name, type, data);
    }

    static quint32 StoredType(const QString& name)
    {
        TFileRegistry registry;
        // Opened without creating, so a missing key gives REG_NONE instead of adding an empty key.
        return registry.OpenKey(QLatin1Char('\\') + BasePath + QStringLiteral("\\SETUP"), false)
                   ? registry.GetDataType(name)
                   : quint32(REG_NONE);
    }

    // Declared before m_reg, so the config home is set up before the TReg and torn down after it.
    ScopedConfigHome m_home;
    TReg m_reg;
};

TEST_F(RegTest, BooleanTexts)
{
    enum Expect
    {
        True,
        False,
        Default
    };
    struct Case
    {
        const char* text;
        Expect expect;
    };
    // Positive integers in any accepted notation read true, zero and negatives false; anything not
    // an integer, such as True, 1.0 or a trailing space, gives the caller's default, while a
    // leading space is accepted.
    const Case cases[] = {
        {"1", True},   {"2", True},       {"+1", True},     {"$1", True},     {"0x1", True},
        {" 1", True},  {"0", False},      {"00", False},    {"-1", False},    {"$0", False},
        {"", Default}, {"True", Default}, {"yes", Default}, {"1.0", Default}, {"1 ", Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_reg.WriteString(SetupSection, QStringLiteral("Flag"), QString::fromLatin1(c.text));
        // Both defaults are tried so that a Default case is told apart from a fixed true or false
        // result.
        for (bool defaultValue : {false, true}) {
            const bool expected = c.expect == Default ? defaultValue : c.expect == True;
            EXPECT_EQ(m_reg.ReadBoolean(SetupSection, QStringLiteral("Flag"), defaultValue), expected);
            // The row names the value FLAG while it was written as Flag: value names match
            // regardless of case.
            EXPECT_EQ(m_reg.ReadBoolean(SetupSection, TKeyValueSettings_Boolean{defaultValue, QStringLiteral("FLAG")}),
                      expected);
        }
    }
}

TEST_F(RegTest, IntegerTexts)
{
    struct Case
    {
        const char* text;
        bool converts;
        qint32 value;
    };
    // Hex comes as 0x, x or $ and may carry a sign; $FFFFFFFF wraps to -1 as a 32-bit pattern,
    // while decimal 2147483648 and nine-digit $100000000 overflow and fail.
    const Case cases[] = {
        {"0x1F", true, 31},
        {"$1f", true, 31},
        {"x10", true, 16},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"502", true, 502},
        {" 7", true, 7},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"$", false, 0},
        {"12abc", false, 0},
        {"", false, 0},
        {"7 ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_reg.WriteString(SetupSection, QStringLiteral("Number"), QString::fromLatin1(c.text));
        // Defaults of opposite sign show that a failed conversion gives exactly the default, not a
        // parsed prefix.
        for (qint32 defaultValue : {777, -777})
            EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("Number"), defaultValue),
                      c.converts ? c.value : defaultValue);
    }
}

TEST_F(RegTest, MissingKeysAndValuesGiveTheClampedDefaultAndCreateNothing)
{
    // A missing value still passes its default through the range: 8 with minimum 0 and maximum 5
    // gives 5; with no range, 8 comes back unchanged.
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("PORT"), 8, 0, 5), 5);
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, TKeyValueSettings_Integer{8, 0, 5, QStringLiteral("PORT")}), 5);
    // Default -8 clamped into 0..5 gives 0, returned as decimal text.
    EXPECT_EQ(m_reg.ReadIntegerAsString(SetupSection, QStringLiteral("PORT"), -8, 0, 5), QStringLiteral("0"));
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("PORT"), 8), 8);
    EXPECT_TRUE(m_reg.ReadBoolean(SetupSection, QStringLiteral("Flag"), true));
    EXPECT_EQ(m_reg.ReadString(SetupSection, TKeyValueSettings_String{QStringLiteral("dflt"), QStringLiteral("IP")}),
              QStringLiteral("dflt"));
    EXPECT_FALSE(m_reg.Open());
    // Holds only because each test starts with no config folder; any read that created the store
    // would make it exist.
    EXPECT_FALSE(QFileInfo::exists(ProgramConfigFolder())) << "a read or Open must not create anything";

    // This write creates the store under an unrelated key, so the reads below show that a missing
    // key, or a missing value in an existing key, leaves the file byte for byte unchanged.
    m_reg.WriteString(QStringLiteral("OTHER"), QStringLiteral("V"), QStringLiteral("1"));
    const QByteArray before = FileBytes();
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("V"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(m_reg.ReadString(QStringLiteral("OTHER"), QStringLiteral("W"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(RegTest, AnInvertedRangeGivesMaxValueOnEveryClampedReadAndWrite)
{
    // Minimum 10 above maximum 5: the maximum wins on every path, so default 7 and stored 1, 7 and
    // 20 all come out as 5.
    const TKeyValueSettings_Integer row{7, 10, 5, QStringLiteral("N")};
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, row), 5); // missing: the default, clamped
    for (qint32 value : {1, 7, 20}) {
        SCOPED_TRACE(value);
        // Written without a range, so the raw number is stored and only the read clamps it.
        m_reg.WriteInteger(SetupSection, QStringLiteral("N"), value);
        EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("N"), 0, 10, 5), 5);
        EXPECT_EQ(m_reg.ReadIntegerAsString(SetupSection, row), QStringLiteral("5"));
        // Writes through the row or with an explicit range clamp before storing, so the stored
        // text itself is 5.
        m_reg.WriteInteger(SetupSection, row, value);
        EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("N"), QString()), QStringLiteral("5"));
        m_reg.WriteInteger(SetupSection, QStringLiteral("N"), value, 10, 5);
        EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("N"), QString()), QStringLiteral("5"));
    }
}

TEST_F(RegTest, ValuesOfOtherTypesReadAsTheDefaultAndAreReplacedByText)
{
    // A four-byte DWORD 5 stored past TReg: integer, boolean and string reads all treat the
    // non-text value as absent.
    StoreRaw(QStringLiteral("Number"), REG_DWORD, QByteArray("\x05\0\0\0", 4));
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("Number"), 9), 9);
    EXPECT_FALSE(m_reg.ReadBoolean(SetupSection, QStringLiteral("Number"), false));
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("Number"), QStringLiteral("d")), QStringLiteral("d"));
    // The write, under a differently cased name, replaces the DWORD in place with a text value,
    // which then reads as 6.
    m_reg.WriteInteger(SetupSection, QStringLiteral("NUMBER"), 6);
    EXPECT_EQ(StoredType(QStringLiteral("Number")), quint32(REG_SZ));
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("Number"), 9), 6);

    // REG_EXPAND_SZ is taken as stored, nothing expanded.
    StoreRaw(QStringLiteral("Expand"), REG_EXPAND_SZ, RegistryDataFromText(QStringLiteral("%HOME%")));
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("Expand"), QString()), QStringLiteral("%HOME%"));
    StoreRaw(QStringLiteral("Expand"), REG_EXPAND_SZ, RegistryDataFromText(QStringLiteral("$10")));
    // Expandable text is also parsed as a number: $10 gives 16.
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("Expand"), 0), 16);

    // A value without any data, of whatever type, is an empty text.
    StoreRaw(QStringLiteral("Nothing"), REG_BINARY, QByteArray());
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("Nothing"), QStringLiteral("d")), QString());
    // Empty data is an empty string, not the default, but it is no integer, so the number read
    // gives the default 3.
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("Nothing"), 3), 3);
}

TEST_F(RegTest, AnEmptyTextIsAValueOfItsOwn)
{
    // An empty text is written as a real value; the row's default plays no part in a write.
    m_reg.WriteString(SetupSection, TKeyValueSettings_String{QStringLiteral("unused"), QStringLiteral("IP")},
                      QString());
    EXPECT_TRUE(FileBytes().contains("\"IP\"=\"\"\n"));
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("IP"), QStringLiteral("d")), QString());
    // Present but empty: number and boolean reads find no integer and fall back to their defaults.
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("IP"), 4), 4);
    EXPECT_TRUE(m_reg.ReadBoolean(SetupSection, QStringLiteral("IP"), true));
}

TEST_F(RegTest, WritesCreateTheirKeysAndStoreEveryValueAsText)
{
    // A two-level section creates both keys, each with its own header line, and -5 is stored as
    // text.
    m_reg.WriteInteger(QStringLiteral("AutomaticUpdate\\ProxySettings"), QStringLiteral("PORT"), -5);
    m_reg.WriteBoolean(SetupSection, QStringLiteral("On"), true);
    m_reg.WriteBoolean(SetupSection, TKeyValueSettings_Boolean{true, QStringLiteral("Off")}, false);
    m_reg.WriteString(SetupSection, QStringLiteral("IP"), QStringLiteral("192.168.16.99"));
    // 70000 is above the row's maximum 65535 and is stored clamped.
    m_reg.WriteInteger(SetupSection, TKeyValueSettings_Integer{0, 0, 65535, QStringLiteral("REGWRITE_DATA0")}, 70000);

    const QByteArray text = FileBytes();
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE\\AutomaticUpdate]\n"));
    EXPECT_TRUE(
        text.contains("[HKEY_CURRENT_USER\\SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE\\AutomaticUpdate\\ProxySettings]\n"
                      "\"PORT\"=\"-5\"\n"));
    // Values of one key appear in write order, booleans as 1 and 0.
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE\\SETUP]\n"
                              "\"On\"=\"1\"\n\"Off\"=\"0\"\n\"IP\"=\"192.168.16.99\"\n\"REGWRITE_DATA0\"=\"65535\"\n"))
        << text.data();
    EXPECT_EQ(m_reg.ReadInteger(QStringLiteral("AutomaticUpdate\\ProxySettings"), QStringLiteral("PORT"), 8080), -5);
    for (bool defaultValue : {false, true}) {
        EXPECT_TRUE(m_reg.ReadBoolean(SetupSection, QStringLiteral("On"), defaultValue));
        EXPECT_FALSE(m_reg.ReadBoolean(SetupSection, QStringLiteral("Off"), defaultValue));
    }
    EXPECT_FALSE(m_reg.m_Registry->HasCurrentKey()) << "each write closes its key";
}

TEST_F(RegTest, WriteIntegerAsStringClampsAndIgnoresText)
{
    // The text is parsed like a stored integer and clamped: 12 into 0..10 is stored as 10.
    m_reg.WriteIntegerAsString(SetupSection, QStringLiteral("N"), QStringLiteral("12"), 0, 10);
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("N"), QString()), QStringLiteral("10"));
    // Text that is no integer leaves the earlier 10 in place.
    m_reg.WriteIntegerAsString(SetupSection, QStringLiteral("N"), QStringLiteral("abc"), 0, 10);
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("N"), QString()), QStringLiteral("10"));
    // $1F parses as 31, inside -100..100, and is stored in decimal.
    m_reg.WriteIntegerAsString(SetupSection, TKeyValueSettings_Integer{0, -100, 100, QStringLiteral("N")},
                               QStringLiteral("$1F"));
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("N"), QString()), QStringLiteral("31"));
}

TEST_F(RegTest, PathWithOrWithoutTrailingBackslashAddressesOneKey)
{
    // The path with a trailing backslash and the same path without it reach one key; the file
    // shows a single backslash between A and B.
    m_reg.SetPath(QStringLiteral("SOFTWARE\\A\\"));
    m_reg.WriteString(QStringLiteral("B"), QStringLiteral("V"), QStringLiteral("x"));
    m_reg.SetPath(QStringLiteral("SOFTWARE\\A"));
    EXPECT_EQ(m_reg.ReadString(QStringLiteral("B"), QStringLiteral("V"), QString()), QStringLiteral("x"));
    EXPECT_TRUE(FileBytes().contains("[HKEY_CURRENT_USER\\SOFTWARE\\A\\B]\n\"V\"=\"x\"\n"));
}

TEST_F(RegTest, RootSelectsTheStoreFile)
{
    EXPECT_EQ(m_reg.Root(), rHKEY_CURRENT_USER);
    m_reg.WriteString(SetupSection, QStringLiteral("Where"), QStringLiteral("user"));

    TReg machine;
    // setProperty returns true only for declared Qt properties, so these asserts also show that
    // Path and Root are exposed as properties.
    ASSERT_TRUE(machine.setProperty("Path", BasePath));
    ASSERT_TRUE(machine.setProperty("Root", QVariant::fromValue(rHKEY_LOCAL_MACHINE)));
    EXPECT_EQ(machine.Root(), rHKEY_LOCAL_MACHINE);
    // The machine root has its own file, so the value written under the user root is not seen
    // here.
    EXPECT_EQ(machine.ReadString(SetupSection, QStringLiteral("Where"), QStringLiteral("none")),
              QStringLiteral("none"));
    machine.WriteString(SetupSection, QStringLiteral("Where"), QStringLiteral("machine"));
    EXPECT_TRUE(
        FileBytes("HKEY_LOCAL_MACHINE")
            .contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE\\SETUP]\n\"Where\"=\"machine\""));
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("Where"), QString()), QStringLiteral("user"));
    // Switching the root back makes the same object read the user file.
    machine.SetRoot(rHKEY_CURRENT_USER);
    EXPECT_EQ(machine.ReadString(SetupSection, QStringLiteral("Where"), QString()), QStringLiteral("user"));
}

TEST_F(RegTest, OpenOpensPathAndSectionRelativelyWithoutCreating)
{
    m_reg.WriteString(SetupSection, QStringLiteral("V"), QStringLiteral("1"));
    // With no section set, Open opens the path alone and leaves that key current.
    EXPECT_TRUE(m_reg.Open());
    EXPECT_EQ(m_reg.m_Registry->CurrentPath(), BasePath);
    // The key stays open, so a second Open looks below it; reads and writes are not affected.
    EXPECT_FALSE(m_reg.Open());
    EXPECT_EQ(m_reg.ReadString(SetupSection, QStringLiteral("V"), QString()), QStringLiteral("1"));
    m_reg.Close();
    EXPECT_FALSE(m_reg.m_Registry->HasCurrentKey());

    // With a section set, Open goes down to path plus section.
    m_reg.SetSection(SetupSection);
    EXPECT_TRUE(m_reg.Open());
    EXPECT_EQ(m_reg.m_Registry->CurrentPath(), BasePath + QStringLiteral("\\SETUP"));
    m_reg.Close();
    m_reg.SetSection(QStringLiteral("Missing"));
    const QByteArray before = FileBytes();
    // A missing section fails to open and is not created; the store bytes stay the same.
    EXPECT_FALSE(m_reg.Open());
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(RegTest, ABrokenStoreFileReadsAsDefaultsAndIsKeptOnTheFirstWrite)
{
    m_reg.WriteInteger(SetupSection, QStringLiteral("PORT"), 3);
    QByteArray cut = FileBytes();
    cut.chop(5); // cut off inside the last line
    {
        QFile file(StoreFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cut);
    }
    // The cut file no longer yields PORT, so the default 1 comes back.
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("PORT"), 1), 1);
    // The first write after the broken read rebuilds the store and keeps the old bytes once, in a
    // file named after the store with a broken- suffix.
    m_reg.WriteInteger(SetupSection, QStringLiteral("BAUD"), 9600);
    EXPECT_EQ(m_reg.ReadInteger(SetupSection, QStringLiteral("BAUD"), 0), 9600);
    const QStringList aside =
        QDir(QFileInfo(StoreFile()).path()).entryList({QStringLiteral("HKEY_CURRENT_USER.reg.broken-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile copy(QFileInfo(StoreFile()).path() + QLatin1Char('/') + aside[0]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The kept copy holds exactly the cut bytes.
    EXPECT_EQ(copy.readAll(), cut);
}

// A write that fails (a folder stands where the store keeps its lock) changes nothing and tells no
// caller by itself; why it failed is kept for whoever asks, from the first failure on until the
// next Open.
TEST_F(RegTest, AFailedWriteIsToldWhenAskedForUntilTheNextOpen)
{
    const QString name = QStringLiteral("V");
    // This first write also leaves the lock file in place, which the remove below relies on.
    m_reg.WriteString(SetupSection, name, QStringLiteral("1"));
    EXPECT_EQ(m_reg.WriteError(), QString());
    const QString lock = StoreFile() + QStringLiteral(".lock");
    // A directory at the lock's path makes the store fail to open its lock, with EISDIR.
    ASSERT_TRUE(QFile::remove(lock) && QDir().mkdir(lock));
    m_reg.WriteString(SetupSection, name, QStringLiteral("2"));
    // The failed write left 1 stored.
    EXPECT_EQ(m_reg.ReadString(SetupSection, name, QString()), QStringLiteral("1"));
    EXPECT_EQ(m_reg.WriteError(),
              QStringLiteral("cannot open the lock file %1: %2").arg(lock, qt_error_string(EISDIR)));

    ASSERT_TRUE(QDir().rmdir(lock));
    // With the lock path free, writes work again, yet the recorded error stays until Open clears
    // it.
    m_reg.WriteString(SetupSection, name, QStringLiteral("3"));
    EXPECT_EQ(m_reg.ReadString(SetupSection, name, QString()), QStringLiteral("3"));
    EXPECT_NE(m_reg.WriteError(), QString()) << "a later write that succeeds hides the failure";
    m_reg.Open();
    EXPECT_EQ(m_reg.WriteError(), QString());
    m_reg.Close();
}

} // namespace
