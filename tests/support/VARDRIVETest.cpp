#include "support/VARDRIVE.h"
#include "tests/common/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(DisplayFormats, BytesAndWords)
{
    struct ByteCase
    {
        quint8 value;
        bool hex;
        const char* text;
    };
    for (const ByteCase& c : {ByteCase{0, true, "00h"},
                              {255, true, "FFh"},
                              {10, true, "0Ah"},
                              {1, true, "01h"},
                              {10, false, "10d"},
                              {255, false, "255d"},
                              {0, false, "0d"}})
        EXPECT_EQ(ByteToHexDecStr(c.value, c.hex), QString::fromLatin1(c.text));

    struct WordCase
    {
        quint16 value;
        bool hex;
        const char* text;
    };
    for (const WordCase& c : {WordCase{0, true, "0000"},
                              {65535, true, "FFFF"},
                              {100, true, "0064"},
                              {0xABC, true, "0ABC"},
                              {0, false, "0d"},
                              {65535, false, "65535d"}})
        EXPECT_EQ(WordToHexDecStr(c.value, c.hex), QString::fromLatin1(c.text));
}

TEST(Folders, TempFolderEndsInOneSlash)
{
    const QString temp = GetTempFolder();
    EXPECT_TRUE(temp.endsWith('/'));
    EXPECT_FALSE(temp.endsWith("//"));
    EXPECT_TRUE(QDir(temp).exists());
}

TEST(Folders, DocumentsFolderIsEmptyUnlessItExists)
{
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    const QByteArray previousDocs = qgetenv("XDG_DOCUMENTS_DIR");
    ScopedConfigHome config; // no user-dirs.dirs there: Documents is $HOME/Documents
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");

    EXPECT_EQ(GetMyDocumentsFolder(), QString());
    ASSERT_TRUE(QDir(home.path()).mkdir("Documents"));
    EXPECT_EQ(GetMyDocumentsFolder(), home.path() + "/Documents");

    qputenv("HOME", previousHome);
    if (!previousDocs.isEmpty())
        qputenv("XDG_DOCUMENTS_DIR", previousDocs);
}

} // namespace
