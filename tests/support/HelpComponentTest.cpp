// The help component finds its help file only in the program's folder (here: the folder of
// this test program) and opens topics by name with the extension ".htm".

#include "platform/help/HelpViewer.h"
#include "platform/help/HelpWindow.h"
#include "support/uHelp.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Path of the help file the build produces, resolved by BinaryPath; the tests copy this file under
// new names, and SetUp skips a test when it is absent.
QString BuiltHelpFilePath()
{
    return BinaryPath(QStringLiteral("bin/TVPRO_MB.chm"));
}

// Help files put into the program's folder under names of their own, so that tests running
// side by side do not see each other's files; removed again at the end.
class HelpComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips only the test body, so TearDown still runs, with an empty
        // placed list.
        if (!QFile::exists(BuiltHelpFilePath()))
            GTEST_SKIP() << "no help file was built (chmcmd missing)";
        // The Id128 form is 32 hex digits without braces or hyphens, so it can go straight into a
        // file name.
        baseName = QStringLiteral("help_") + QUuid::createUuid().toString(QUuid::Id128);
    }

    void TearDown() override
    {
        // QFile::remove on a path whose copy failed just returns false, so each recorded path can
        // be tried.
        for (const QString& path : placed)
            QFile::remove(path);
    }

    QString ProgramFolderPath(const QString& Name) const
    {
        return QCoreApplication::applicationDirPath() + QLatin1Char('/') + Name;
    }

    // Copies the built help file into the program's folder as Name.chm.
    QString PlaceHelpFile(const QString& Name)
    {
        // The path is recorded before copying so TearDown removes whatever the copy left; EXPECT
        // rather than ASSERT still hands the path back on failure.
        const QString path = ProgramFolderPath(Name + QStringLiteral(".chm"));
        placed.append(path);
        EXPECT_TRUE(QFile::copy(BuiltHelpFilePath(), path));
        return path;
    }

    // The page in the help window; each test here opens at most one.
    static QUrl ShownPage()
    {
        // Returns the source of the first HelpWindow among the top-level widgets, or an empty QUrl
        // while no help window is open.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<HelpWindow*>(widget))
                return window->Browser()->source();
        }
        return {};
    }

    QString baseName;
    QStringList placed;
};

TEST_F(HelpComponentTest, MissingFileLeavesHelpUnavailableUntilTheFileIsThere)
{
    THelp help;
    // Naming a file that is not there leaves ChmFile empty, yet HelpTopic still reports 0.
    help.SetChmFile(baseName);
    EXPECT_TRUE(help.ChmFile().isEmpty());
    EXPECT_EQ(help.HelpTopic(QStringLiteral("HLP_CONTENTS")), 0);
    EXPECT_FALSE(ApplicationHelpContext(0)) << "no viewer may exist without a help file";

    const QString path = PlaceHelpFile(baseName);
    // The same call repeated after the file appears now resolves it, so the lookup is made on each
    // SetChmFile call.
    help.SetChmFile(baseName);
    EXPECT_EQ(help.ChmFile(), path);
    EXPECT_EQ(help.HelpTopic(QStringLiteral("HLP_CONTENTS")), 0);
    EXPECT_TRUE(ApplicationHelpContext(0)) << "the application's own requests are served too";
}

TEST_F(HelpComponentTest, OnlyTheFileNameOfTheValueCountsAndItsExtensionBecomesChm)
{
    const QString path = PlaceHelpFile(baseName);
    const QString values[] = {
        QStringLiteral("D:\\Docs\\%1.pdf"),
        QStringLiteral("/somewhere/else/%1"),
        QStringLiteral("C:%1.txt"),
        QStringLiteral("..\\up.one\\%1.chm"),
        QStringLiteral("%1."),
    };
    for (const QString& value : values) {
        THelp help;
        // Each value reduces to baseName.chm: drive and folders are dropped, the dot in a folder
        // name such as up.one is ignored, and a trailing dot or any extension gives way to .chm.
        help.SetChmFile(value.arg(baseName));
        EXPECT_EQ(help.ChmFile(), path) << value.toStdString();
    }
}

TEST_F(HelpComponentTest, AFolderInTheValueIsNeverSearched)
{
    QTemporaryDir elsewhere;
    const QString there = elsewhere.filePath(baseName + QStringLiteral(".chm"));
    ASSERT_TRUE(QFile::copy(BuiltHelpFilePath(), there));
    THelp help;
    // A file of this name exists in the temporary folder but not in the program's folder, so the
    // full path finds nothing.
    help.SetChmFile(there);
    EXPECT_TRUE(help.ChmFile().isEmpty());
}

TEST_F(HelpComponentTest, AMissingFileKeepsTheEarlierOneAndAnExistingOneReplacesIt)
{
    const QString first = PlaceHelpFile(baseName + QStringLiteral("_a"));
    const QString second = PlaceHelpFile(baseName + QStringLiteral("_b"));
    THelp help;
    help.SetChmFile(baseName + QStringLiteral("_a"));
    // The missing name leaves the _a file in place, and topics keep opening from it.
    help.SetChmFile(baseName + QStringLiteral("_missing"));
    EXPECT_EQ(help.ChmFile(), first);
    EXPECT_EQ(help.HelpTopic(QStringLiteral("HLP_CONTENTS")), 0);

    help.SetChmFile(baseName + QStringLiteral("_b"));
    EXPECT_EQ(help.ChmFile(), second);
    EXPECT_EQ(help.HelpTopic(QStringLiteral("HLP_MENUS")), 0);
}

TEST_F(HelpComponentTest, TopicsGetTheExtensionHtm)
{
    PlaceHelpFile(baseName);
    THelp help;
    help.SetChmFile(baseName);
    const struct
    {
        const char* topic;
        const char* page;
    } cases[] = {
        {"HLP_CONTENTS", "chm:/HLP_CONTENTS.htm"},
        {"HLP_MENUS.html", "chm:/HLP_MENUS.htm"},
        {"HLP_ERRORS.txt", "chm:/HLP_ERRORS.htm"},
    };
    // Each topic's own extension is replaced, not appended to: HLP_MENUS.html opens
    // chm:/HLP_MENUS.htm.
    for (const auto& c : cases) {
        EXPECT_EQ(help.HelpTopic(QString::fromLatin1(c.topic)), 0) << c.topic;
        EXPECT_EQ(ShownPage(), QUrl(QString::fromLatin1(c.page))) << c.topic;
    }
    // A topic whose page is not in the help file yields a non-zero result.
    EXPECT_NE(help.HelpTopic(QStringLiteral("HLP_NOWHERE")), 0);
}

TEST_F(HelpComponentTest, ChmFileIsAPublishedProperty)
{
    const QString path = PlaceHelpFile(baseName);
    THelp help;
    // QObject::setProperty returns true only for a declared property, and reading it back gives
    // the resolved full path, not the name written.
    EXPECT_TRUE(help.setProperty("ChmFile", baseName));
    EXPECT_EQ(help.property("ChmFile").toString(), path);
}

} // namespace
