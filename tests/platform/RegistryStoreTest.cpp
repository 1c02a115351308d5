/*
 * Checks a registry kept in text files: TFileRegistry opens keys and writes typed values into one
 * .reg file per root in the program's config folder, in the Windows registry editor export format,
 * and TRegistryStore parses such a file into a tree of key nodes that hold typed values. Every
 * test holds a ScopedConfigHome for its whole run and expects to begin with no store file. Helpers
 * put raw bytes in the file and look for the broken-* copy that is kept aside when a file that
 * does not parse is written over. Reads must never change the file; writes must merge with what
 * other writers put there.
 */
#include "platform/registry/FileRegistry.h"
#include "platform/user/ConfigFolder.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The leading backslash addresses the key from the root; mid(1).split('\\') turns it into five
// segments for Find.
const QString SetupKey = QStringLiteral("\\SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE\\SETUP");

class RegistryStoreTest : public ::testing::Test
{
protected:
    // One file per root, named after it, e.g. <config>/registry/HKEY_CURRENT_USER.reg; the default
    // is the current-user root.
    QString StoreFile(const QString& root = QStringLiteral("HKEY_CURRENT_USER")) const
    {
        return ProgramConfigFolder() + QStringLiteral("/registry/") + root + QStringLiteral(".reg");
    }

    QByteArray FileBytes(const QString& path) const
    {
        QFile file(path);
        // A missing or unreadable file gives empty bytes, so it compares equal to an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void PutFile(const QByteArray& bytes) const
    {
        // A fresh config home may have no registry folder yet. Truncate keeps a longer earlier
        // content from surviving past the end of shorter new bytes, which matters when one test
        // puts several files in a row.
        QDir().mkpath(QFileInfo(StoreFile()).path());
        QFile file(StoreFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QStringList BrokenCopies() const
    {
        // A kept-aside copy is named after the store file plus ".broken-" and some suffix; the
        // pattern accepts any suffix.
        return QDir(QFileInfo(StoreFile()).path())
            .entryList({QStringLiteral("HKEY_CURRENT_USER.reg.broken-*")}, QDir::Files);
    }

    ScopedConfigHome m_home;
};

QByteArray Utf16LeWithBom(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    // The FF FE byte order mark followed by the UTF-16LE text, as a Unicode editor export begins.
    return QByteArray("\xFF\xFE", 2) + QByteArray(encoder(text));
}

TEST_F(RegistryStoreTest, WritesTheExportFormatInUtf8WithOwnerOnlyAccess)
{
    TFileRegistry registry;
    ASSERT_TRUE(registry.OpenKey(SetupKey, true));
    registry.WriteString(QStringLiteral("BAUD"), QStringLiteral("9600"));
    registry.WriteString(QStringLiteral("Say \"hi\""), QStringLiteral("C:\\Temp \"q\" \u00e4\u20ac"));
    registry.WriteString(QString(), QStringLiteral("default"));
    registry.WriteString(QStringLiteral("Empty"), QString());
    registry.WriteInteger(QStringLiteral("Count"), 31);
    registry.WriteExpandString(QStringLiteral("Path"), QStringLiteral("%A%"));
    QByteArray bytes;
    for (int i = 0; i < 30; ++i)
        bytes.append(char(i * 8));
    registry.WriteBinaryData(QStringLiteral("Blob"), bytes);
    registry.WriteString(QStringLiteral("Lines"), QStringLiteral("a\nb"));

    // Each ancestor key gets its own header, and a blank line ends every section. Backslashes and
    // quotes are escaped, and non-ASCII goes out as UTF-8. The unnamed value is written as @. 31
    // becomes dword:0000001f. An expand string is written as hex(2) in UTF-16LE with its
    // terminating null, so %A% gives 25,00,41,00,25,00,00,00. A string holding a line break is
    // written as hex(1), because a quoted string stays on one line.
    const QByteArray expected = "Windows Registry Editor Version 5.00\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE]\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\QUELLMARK]\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\QUELLMARK\\TVPRO]\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE]\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE\\SETUP]\n"
                                "\"BAUD\"=\"9600\"\n"
                                "\"Say \\\"hi\\\"\"=\"C:\\\\Temp \\\"q\\\" \xC3\xA4\xE2\x82\xAC\"\n"
                                "@=\"default\"\n"
                                "\"Empty\"=\"\"\n"
                                "\"Count\"=dword:0000001f\n"
                                "\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"
                                "\"Blob\"=hex:00,08,10,18,20,28,30,38,40,48,50,58,60,68,70,78,80,88,90,98,a0,a8,\\\n"
                                "  b0,b8,c0,c8,d0,d8,e0,e8\n"
                                "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
                                "\n";
    EXPECT_EQ(FileBytes(StoreFile()), expected);
    EXPECT_EQ(QFileInfo(StoreFile()).path(), ProgramConfigFolder() + QStringLiteral("/registry"));
    struct stat info
    {};
    ASSERT_EQ(::stat(QFile::encodeName(StoreFile()).constData(), &info), 0);
    // 0600 lets only the owner read and write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, EveryValueReadsBackInAFreshObject)
{
    struct Stored
    {
        const char* name;
        quint32 type;
        QByteArray data;
    };
    QByteArray longBlob;
    for (int i = 0; i < 300; ++i)
        longBlob.append(char(i));
    // Besides plain values, this covers data that is no well-formed string or number: an inner
    // null, no data, a one-byte dword and an unknown type. Whatever form the writer picks, each
    // must come back with the same type and the same bytes.
    const std::vector<Stored> values = {
        {"Text", REG_SZ, RegistryDataFromText(QStringLiteral("a\\b\"c\" \u00fc \U0001F600 ;[x]"))},
        {"Empty", REG_SZ, RegistryDataFromText(QString())},
        {"No data", REG_SZ, QByteArray()},
        {"Inner null", REG_SZ, QByteArray("a\0b\0\0\0", 6)},
        {"Line breaks", REG_SZ, RegistryDataFromText(QStringLiteral("one\r\ntwo"))},
        {"Number", REG_DWORD, QByteArray("\xff\xff\xff\xff", 4)},
        {"Short number", REG_DWORD, QByteArray("\x01", 1)},
        {"Expand", REG_EXPAND_SZ, RegistryDataFromText(QStringLiteral("%PATH%"))},
        {"Multi", REG_MULTI_SZ, RegistryDataFromText(QStringLiteral("a")) + RegistryDataFromText(QString())},
        {"Quad", REG_QWORD, QByteArray("\1\2\3\4\5\6\7\x08", 8)},
        {"Blob", REG_BINARY, longBlob},
        {"Nothing", REG_BINARY, QByteArray()},
        {"Odd type", 0x1234, QByteArray("x", 1)},
    };
    {
        // The block ends, destroying the writer, before a reader opens the file.
        TFileRegistry registry;
        ASSERT_TRUE(registry.OpenKey(SetupKey, true));
        for (const Stored& v : values)
            registry.WriteValue(QString::fromUtf8(v.name), v.type, v.data);
    }
    // A second store object parses the file from scratch.
    TFileRegistry reader;
    ASSERT_TRUE(reader.OpenKey(SetupKey, false));
    // A store built straight from the file checks the parsed bytes, while reader's GetDataType
    // checks the same through the public interface.
    TRegistryStore store(QStringLiteral("HKEY_CURRENT_USER"));
    const TRegistryKeyNode* key = store.RootKey().Find(SetupKey.mid(1).split('\\'));
    ASSERT_NE(key, nullptr);
    for (const Stored& v : values) {
        SCOPED_TRACE(v.name);
        const TRegistryValue* read = key->Value(QString::fromUtf8(v.name));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Type, v.type);
        EXPECT_EQ(read->Data, v.data);
        EXPECT_EQ(reader.GetDataType(QString::fromUtf8(v.name)), v.type);
    }
}

TEST_F(RegistryStoreTest, ReadsEditorExportsInUtf16AndTheOldForm)
{
    // This export uses CRLF line ends, a comment line, a hex line continued onto the next line, a
    // path spelled in other case than SetupKey, a value deleted with =-, and a key deleted with
    // [-...]. Deleted entries must not survive the parse.
    const QString version5 = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                            "; exported\r\n"
                                            "[HKEY_CURRENT_USER\\Software\\Quellmark\\TVPro\\Tellvane\\Setup]\r\n"
                                            "\"Text\"=\"\u00e4 \\\\ \\\"\"\r\n"
                                            "\"Expand\"=hex(2):25,00,41,00,\\\r\n"
                                            "  25,00,00,00\r\n"
                                            "\"Number\"=dword:00000010\r\n"
                                            "\"Gone\"=\"x\"\r\n"
                                            "\"Gone\"=-\r\n"
                                            "\r\n"
                                            "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                                            "\"X\"=\"1\"\r\n"
                                            "[-HKEY_CURRENT_USER\\Software\\Other]\r\n\r\n");
    // The old form: Latin-1 text (\xe4 is one byte), hex(2) with one byte per character, and a
    // dword without leading zeros; it must read the same as the version 5 form.
    const QByteArray version4 = "REGEDIT4\r\n\r\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE\\SETUP]\r\n"
                                "\"Text\"=\"\xe4 \\\\ \\\"\"\r\n"
                                "\"Expand\"=hex(2):25,41,25,00\r\n"
                                "\"Number\"=dword:10\r\n\r\n";
    for (const QByteArray& bytes :
         {Utf16LeWithBom(version5), QByteArray("\xEF\xBB\xBF") + version5.toUtf8(), version5.toUtf8(), version4}) {
        SCOPED_TRACE(bytes.left(20).toStdString());
        PutFile(bytes);
        TFileRegistry registry;
        ASSERT_TRUE(registry.OpenKey(SetupKey, false));
        // "text" finds the value stored as "Text", because value names ignore case.
        EXPECT_EQ(registry.ReadString(QStringLiteral("text")), QStringLiteral("\u00e4 \\ \""));
        EXPECT_EQ(registry.GetDataType(QStringLiteral("Expand")), quint32(REG_EXPAND_SZ));
        EXPECT_EQ(registry.ReadString(QStringLiteral("Expand")), QStringLiteral("%A%"));
        EXPECT_EQ(registry.GetDataType(QStringLiteral("Number")), quint32(REG_DWORD));
        EXPECT_FALSE(registry.ValueExists(QStringLiteral("Gone")));
        EXPECT_FALSE(registry.KeyExists(QStringLiteral("\\Software\\Other")));
        // Every one of these files parses, so no copy is kept aside.
        EXPECT_TRUE(BrokenCopies().isEmpty());
    }
}

TEST_F(RegistryStoreTest, NamesIgnoreCaseAndKeepTheSpellingFirstWritten)
{
    TFileRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Quellmark"), true));
    registry.WriteString(QStringLiteral("Baud"), QStringLiteral("9600"));
    // Opening the key again in capitals finds the same key; CurrentPath reports the spelling that
    // was written first.
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\SOFTWARE\\QUELLMARK"), true));
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("Software\\Quellmark"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("BAUD")), QStringLiteral("9600"));
    registry.WriteString(QStringLiteral("BAUD"), QStringLiteral("19200"));

    const QByteArray text = FileBytes(StoreFile());
    // Writing BAUD overwrites the value first written as Baud, and the file keeps the first
    // spelling of both the key and the value name.
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Quellmark]\n\"Baud\"=\"19200\"\n")) << text.data();
    EXPECT_FALSE(text.contains("SOFTWARE"));
}

TEST_F(RegistryStoreTest, OpenKeyAddressesFromTheRootOrTheCurrentKey)
{
    TFileRegistry registry;
    // With CanCreate false, a missing key fails without creating the file.
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("A\\B"), false));
    EXPECT_FALSE(QFile::exists(StoreFile())) << "opening without CanCreate must not create anything";

    // With no key open, a relative path is taken from the root; with a key open, it goes below
    // that key.
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("A\\B"), true)); // no key open: below the root
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("A\\B"));
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("\\A")));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("C"), true)); // below the current key
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("A\\B\\C"));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\A"), false)); // from the root
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("A"));

    // A failed open leaves the current key; malformed key texts never open.
    for (const char* key : {"Missing", "\\A\\Missing", "B\\\\C", "\\\\A"})
        EXPECT_FALSE(registry.OpenKey(QString::fromLatin1(key), false)) << key;
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("B\\\\C"), true));
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("A"));

    // Another root closes the current key and lives in a file of its own.
    registry.SetRootKey(TRegistryRootKey::LocalMachine);
    EXPECT_FALSE(registry.HasCurrentKey());
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("\\A"), false));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\M"), true));
    registry.WriteString(QStringLiteral("V"), QStringLiteral("1"));
    EXPECT_TRUE(
        FileBytes(StoreFile(QStringLiteral("HKEY_LOCAL_MACHINE"))).contains("[HKEY_LOCAL_MACHINE\\M]\n\"V\"=\"1\""));
    EXPECT_FALSE(FileBytes(StoreFile()).contains("\\M]"));
    registry.SetRootKey(TRegistryRootKey::LocalMachine);
    EXPECT_TRUE(registry.HasCurrentKey()) << "setting the same root keeps the key";
}

TEST_F(RegistryStoreTest, ReadStringAcceptsOnlyTheTextTypes)
{
    TFileRegistry registry;
    ASSERT_TRUE(registry.OpenKey(SetupKey, true));
    registry.WriteExpandString(QStringLiteral("Expand"), QStringLiteral("%TEMP%"));
    // REG_SZ data ends at the first UTF-16 null: a\0b\0 reads as "ab", and \0\0 stops the read, so
    // c\0\0\0 after it is ignored.
    registry.WriteValue(QStringLiteral("Cut"), REG_SZ, QByteArray("a\0b\0\0\0c\0\0\0", 10));
    registry.WriteInteger(QStringLiteral("Number"), 5);
    registry.WriteBinaryData(QStringLiteral("Blob"), QByteArray("12"));
    registry.WriteValue(QStringLiteral("Empty number"), REG_DWORD, QByteArray());

    EXPECT_EQ(registry.ReadString(QStringLiteral("Expand")), QStringLiteral("%TEMP%"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Cut")), QStringLiteral("ab"));
    // A value with no data reads as an empty string even though its type is REG_DWORD, whereas
    // Number, with four bytes, throws.
    EXPECT_EQ(registry.ReadString(QStringLiteral("Empty number")), QString());
    EXPECT_THROW(registry.ReadString(QStringLiteral("Number")), ERegistryError);
    EXPECT_THROW(registry.ReadString(QStringLiteral("Blob")), ERegistryError);

    // Writing a string over a dword replaces the type as well as the data.
    registry.WriteString(QStringLiteral("Number"), QStringLiteral("7"));
    EXPECT_EQ(registry.GetDataType(QStringLiteral("Number")), quint32(REG_SZ));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Number")), QStringLiteral("7"));
}

TEST_F(RegistryStoreTest, WritesNeedAnOpenKeyAndAStorableName)
{
    TFileRegistry registry;
    // Writing with no key open throws. A name with a line break cannot be written in this
    // line-based format, so it throws as a value name and fails as a key name, and nothing reaches
    // the file.
    EXPECT_THROW(registry.WriteString(QStringLiteral("V"), QStringLiteral("1")), ERegistryError);
    ASSERT_TRUE(registry.OpenKey(SetupKey, true));
    EXPECT_THROW(registry.WriteString(QStringLiteral("Two\nlines"), QStringLiteral("1")), ERegistryError);
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("Two\nlines"), true));
    EXPECT_FALSE(FileBytes(StoreFile()).contains("Two"));
}

TEST_F(RegistryStoreTest, TwoStoreObjectsWritingOneFileBothSurvive)
{
    TFileRegistry first;
    TFileRegistry second;
    ASSERT_TRUE(first.OpenKey(SetupKey, true));
    // second reads the file before first writes anything; second's later write must merge with the
    // current file and not write back its own older copy.
    ASSERT_TRUE(second.OpenKey(SetupKey, false));
    EXPECT_FALSE(second.ValueExists(QStringLiteral("PORT"))); // second has read the file now
    first.WriteString(QStringLiteral("PORT"), QStringLiteral("3"));
    second.WriteString(QStringLiteral("BAUD"), QStringLiteral("19200"));
    first.WriteString(QStringLiteral("PARITY"), QStringLiteral("1"));

    TFileRegistry reader;
    ASSERT_TRUE(reader.OpenKey(SetupKey, false));
    EXPECT_EQ(reader.ReadString(QStringLiteral("PORT")), QStringLiteral("3"));
    EXPECT_EQ(reader.ReadString(QStringLiteral("BAUD")), QStringLiteral("19200"));
    EXPECT_EQ(reader.ReadString(QStringLiteral("PARITY")), QStringLiteral("1"));
    // second also sees PARITY, which was written after its own last write.
    EXPECT_EQ(second.ReadString(QStringLiteral("PARITY")), QStringLiteral("1"));
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
    // 6 writers of 40 values each, 240 distinct names in all.
    constexpr int Writers = 6;
    constexpr int ValuesEach = 40;
    std::vector<std::unique_ptr<TFileRegistry>> registries;
    for (int w = 0; w < Writers; ++w) {
        registries.push_back(std::make_unique<TFileRegistry>());
        ASSERT_TRUE(registries.back()->OpenKey(SetupKey, true));
    }
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<int> failedWrites{0};
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([&, w] {
            // A start barrier: each thread counts itself in, then yields until all six have
            // arrived, so the writes overlap.
            for (++ready; ready < Writers;)
                std::this_thread::yield();
            for (int i = 0; i < ValuesEach; ++i) {
                // Failures are counted instead of being thrown: an exception that leaves a
                // std::thread's function calls std::terminate.
                try {
                    registries[w]->WriteString(QStringLiteral("W%1_%2").arg(w).arg(i), QString::number(i));
                } catch (const ERegistryError&) {
                    ++failedWrites;
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failedWrites, 0);

    TFileRegistry reader;
    ASSERT_TRUE(reader.OpenKey(SetupKey, false));
    for (int w = 0; w < Writers; ++w)
        for (int i = 0; i < ValuesEach; ++i)
            EXPECT_EQ(reader.ReadString(QStringLiteral("W%1_%2").arg(w).arg(i)), QString::number(i));
}

// Every prefix of a good file: a read never crashes and never yields a value that was not
// stored; the cut file stays on disk through the reads and is kept aside before a write.
TEST_F(RegistryStoreTest, AFileCutOffAnywhereNeitherCrashesAReadNorDisappears)
{
    struct Stored
    {
        QString name;
        quint32 type;
        QByteArray data;
    };
    QByteArray blob;
    for (int i = 0; i < 40; ++i)
        blob.append(char(0x11 * i));
    const std::vector<Stored> values = {
        {QStringLiteral("Text"), REG_SZ, RegistryDataFromText(QStringLiteral("ab\\\"cd"))},
        {QStringLiteral("Number"), REG_DWORD, QByteArray("\x78\x56\x34\x12", 4)},
        {QStringLiteral("Blob"), REG_BINARY, blob},
        {QStringLiteral("Last"), REG_SZ, RegistryDataFromText(QStringLiteral("end"))},
    };
    {
        TFileRegistry writer;
        ASSERT_TRUE(writer.OpenKey(SetupKey, true));
        for (const Stored& v : values)
            writer.WriteValue(v.name, v.type, v.data);
    }
    const QByteArray whole = FileBytes(StoreFile());
    // The offset of the first value line; cuts before it leave only the header and key lines.
    const qsizetype firstValue = whole.indexOf("\"Text\"");

    // Each prefix from 1 byte up to two bytes short of the whole file.
    for (qsizetype cut = 1; cut < whole.size() - 1; ++cut) {
        SCOPED_TRACE(
            QStringLiteral("cut at %1: ...%2").arg(cut).arg(QString::fromUtf8(whole.mid(cut - 12, 12))).toStdString());
        const QByteArray part = whole.left(cut);
        PutFile(part);
        TRegistryStore store(QStringLiteral("HKEY_CURRENT_USER"));
        const TRegistryKeyNode* key = store.RootKey().Find(SetupKey.mid(1).split('\\'));
        for (const Stored& v : values) {
            const TRegistryValue* read = key ? key->Value(v.name) : nullptr;
            // A value may be missing after a cut, but any value that is read must be exactly as
            // stored.
            if (read) {
                EXPECT_EQ(read->Type, v.type) << v.name.toStdString();
                EXPECT_EQ(read->Data, v.data) << v.name.toStdString();
            }
        }
        // Reading a cut file must leave it on disk unchanged.
        EXPECT_EQ(FileBytes(StoreFile()), part);

        // Cuts before the first value hold no value that a write could lose, so they are only
        // read.
        if (cut < firstValue)
            continue; // the writes below cover the cuts among the values
        TFileRegistry writer;
        ASSERT_TRUE(writer.OpenKey(SetupKey, true));
        writer.WriteString(QStringLiteral("Added"), QStringLiteral("1"));
        // If the store kept a copy aside, there is exactly one and it holds the cut bytes; it is
        // removed so that the next round counts afresh.
        const QStringList aside = BrokenCopies();
        const bool keptAside = !aside.isEmpty();
        if (keptAside) {
            ASSERT_EQ(aside.size(), 1);
            const QString copy = QFileInfo(StoreFile()).path() + '/' + aside[0];
            EXPECT_EQ(FileBytes(copy), part);
            QFile::remove(copy);
        }
        TFileRegistry reader;
        ASSERT_TRUE(reader.OpenKey(SetupKey, false));
        EXPECT_EQ(reader.ReadString(QStringLiteral("Added")), QStringLiteral("1"));
        // What the cut file held whole is kept either in the new file or in the copy.
        if (!keptAside && key && key->Value(QStringLiteral("Text"))) {
            EXPECT_EQ(reader.ReadString(QStringLiteral("Text")), QStringLiteral("ab\\\"cd"));
        }
    }
}

TEST_F(RegistryStoreTest, AFileThatDoesNotParseReadsEmptyAndIsKeptAsideBeforeAWrite)
{
    // A well-formed file with the single key A, the base of most bad cases below.
    const QByteArray good = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n";
    // Files that must not parse: plain text, bytes that are not UTF-8, a value before any key
    // header, an unknown type word, a bad hex digit, a bad hex type, text after the value, a dword
    // of nine hex digits, a UTF-16 BOM followed by an odd number of bytes, and names with unpaired
    // surrogates.
    for (const QByteArray& bad :
         {QByteArray("just some text\n"), good + "\"V\"=\"1\"\n\xff\xfe\n",
          QByteArray("Windows Registry Editor Version 5.00\n\"V\"=\"1\"\n"), good + "\"V\"=word:1\n",
          good + "\"V\"=hex:1g\n", good + "\"V\"=hex(zz):01\n", good + "\"V\"=\"1\" trailing\n",
          good + "\"V\"=dword:123456789\n", QByteArray("\xFF\xFE\x41", 3),
          // A name with half a surrogate pair could not be written back: it would come back
          // renamed, and two keys that differ only there would merge.
          Utf16LeWithBom(QString::fromUtf8(good) + "[HKEY_CURRENT_USER\\A\\K" + QChar(0xD800) + "]\n"),
          Utf16LeWithBom(QString::fromUtf8(good) + "\"V" + QChar(0xDC00) + "\"=\"1\"\n")}) {
        SCOPED_TRACE(bad.toStdString());
        PutFile(bad);
        TFileRegistry registry;
        // A file that does not parse reads as empty, so key A is not found, and the read leaves
        // the bytes on disk.
        EXPECT_FALSE(registry.OpenKey(QStringLiteral("\\A"), false));
        EXPECT_EQ(FileBytes(StoreFile()), bad);
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\A"), true));
        registry.WriteString(QStringLiteral("V"), QStringLiteral("2"));
        EXPECT_EQ(registry.ReadString(QStringLiteral("V")), QStringLiteral("2"));

        // The first write keeps the bad file aside as exactly one copy holding its bytes, then
        // writes a new file that holds the new value.
        const QStringList aside = BrokenCopies();
        ASSERT_EQ(aside.size(), 1);
        const QString copy = QFileInfo(StoreFile()).path() + '/' + aside[0];
        EXPECT_EQ(FileBytes(copy), bad);
        QFile::remove(copy);
    }
}

} // namespace
