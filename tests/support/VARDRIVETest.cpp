#include "support/VARDRIVE.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFileInfo>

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

TEST(Folders, TempFolderIsThePrivateStateFolder)
{
    QTemporaryDir state;
    const QByteArray previous = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());

    const QString temp = GetTempFolder();
    EXPECT_EQ(temp, state.path() + "/quellmark/");
    EXPECT_TRUE(QDir(temp).exists());
    EXPECT_EQ(QFileInfo(temp).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFileDevice::Permissions())
        << "no one but the user may read or plant files there";

    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", "relative/path"); // not absolute: the XDG default applies
    EXPECT_EQ(GetTempFolder(), home.path() + "/.local/state/quellmark/");
    qputenv("HOME", previousHome);

    if (previous.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", previous);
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
