#include "support/VARDRIVE.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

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

// The mode bits of a path (owner, group, others), without the bits Qt adds for the current user.
QFile::Permissions ModeOf(const QString& Path)
{
    return QFileInfo(Path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

const QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions OpenToAll =
    OwnerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

TEST(Folders, TempFolderIsPrivateAndKeptBelowTheStateHome)
{
    ScopedStateHome state;
    const QString folder = state.Path() + "/quellmark/";
    EXPECT_EQ(GetTempFolder(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(ModeOf(folder), OwnerOnly);

    // A folder that has been opened up is closed again, and what it holds stays.
    QFile log(folder + "QMTVPRO-MB.rtf");
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    ASSERT_TRUE(QFile::setPermissions(folder, OpenToAll));
    EXPECT_EQ(GetTempFolder(), folder);
    EXPECT_EQ(ModeOf(folder), OwnerOnly);
    EXPECT_TRUE(log.exists());
}

TEST(Folders, TempFolderDefaultsToLocalStateInHome)
{
    ScopedFolderVariable home("HOME");
    ScopedStateHome state;
    // Unset, empty and relative (which the XDG rules call invalid) all mean the default.
    for (const char* stateHome : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        if (stateHome)
            qputenv("XDG_STATE_HOME", stateHome);
        else
            qunsetenv("XDG_STATE_HOME");
        EXPECT_EQ(GetTempFolder(), home.Path() + "/.local/state/quellmark/") << (stateHome ? stateHome : "unset");
    }
    EXPECT_EQ(ModeOf(home.Path() + "/.local/state/quellmark"), OwnerOnly);
}

TEST(Folders, TempFolderThatIsNotTheUsersOwnIsRefused)
{
    ScopedStateHome state;
    const QString folder = state.Path() + "/quellmark";

    // A link planted where the folder belongs is not followed, and its target is left alone.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::setPermissions(elsewhere.path(), OpenToAll));
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_EQ(GetTempFolder(), QString());
    EXPECT_EQ(ModeOf(elsewhere.path()), OpenToAll);
    ASSERT_TRUE(QFile::remove(folder));

    QFile plainFile(folder);
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    EXPECT_EQ(GetTempFolder(), QString());
    ASSERT_TRUE(plainFile.remove());

    // Only root can hand a folder to another user; elsewhere this case cannot be set up.
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        EXPECT_EQ(GetTempFolder(), QString());
    }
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
