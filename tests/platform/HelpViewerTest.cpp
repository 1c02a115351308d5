// The help window over the built help file: pages with their images and style sheet, links
// inside the help and out of it, messages for help that cannot be shown, and the
// application's own help requests.

#include "platform/help/HelpViewer.h"
#include "platform/help/HelpWindow.h"
#include "tests/common/TestSupport.h"
#include "tests/common/UrlRecorder.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The help file built with the program; every fixture test skips when the build produced none.
QString BuiltHelpFilePath()
{
    return BinaryPath(QStringLiteral("bin/TVPRO_MB.chm"));
}

class HelpViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(BuiltHelpFilePath()))
            GTEST_SKIP() << "no help file was built (chmcmd missing)";
    }

    // Plain text of the shown page, so that checks look at words and not at markup.
    QString ShownText(HelpViewer& viewer) { return viewer.Window()->Browser()->toPlainText(); }
};

TEST_F(HelpViewerTest, ShowsATopicWithItsImageAndStyleSheet)
{
    HelpViewer viewer(BuiltHelpFilePath());
    EXPECT_EQ(viewer.ChmFile(), BuiltHelpFilePath());
    // HelpTopic reports the outcome as a status value; TopicShown means the page is in the window.
    EXPECT_EQ(viewer.HelpTopic(QStringLiteral("HLP_CONTENTS.htm")), HelpViewer::TopicShown);

    HelpWindow* window = viewer.Window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quellmark Tellvane Pro for Modbus Devices"));
    // Shown topics are addressed with the chm: scheme and the topic as an absolute path.
    EXPECT_EQ(window->Browser()->source(), QUrl(QStringLiteral("chm:/HLP_CONTENTS.htm")));
    EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("The main window leads you through three steps")));

    // Resolved by the page's document as it resolves the page's own references.
    QTextDocument* page = window->Browser()->document();
    // The relative URLs resolve against chm:/HLP_CONTENTS.htm, the same way the page's own img and
    // link references do. The 420x56 size proves that the image was found and also decoded.
    const QVariant image = page->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("images/steps.png")));
    EXPECT_EQ(image.value<QImage>().size(), QSize(420, 56));
    const QVariant css = page->resource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("help.css")));
    EXPECT_TRUE(css.toString().contains(QStringLiteral("font-family")));
}

TEST_F(HelpViewerTest, LinksInsideTheHelpOpenThePageAndOthersGoToTheDesktop)
{
    // Created before the viewer, it records the URLs that the viewer hands to the desktop, so the
    // test can count them.
    UrlRecorder desktop;
    HelpViewer viewer(BuiltHelpFilePath());
    ASSERT_EQ(viewer.HelpTopic(QStringLiteral("HLP_CONTENTS.htm")), HelpViewer::TopicShown);
    HelpBrowser* browser = viewer.Window()->Browser();

    // Emitting anchorClicked stands in for a user's click, without sending any mouse events.
    emit browser->anchorClicked(QUrl(QStringLiteral("HLP_MENUS.htm")));
    EXPECT_EQ(browser->source(), QUrl(QStringLiteral("chm:/HLP_MENUS.htm")));
    EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("Check for update")));
    // Back being available shows that the page was reached through the browser's history, not by
    // replacing its document.
    EXPECT_TRUE(browser->isBackwardAvailable());

    // An outside link goes to the desktop exactly once and leaves the shown page where it was.
    emit browser->anchorClicked(QUrl(QStringLiteral("https://www.example.com/support")));
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened.first(), QUrl(QStringLiteral("https://www.example.com/support")));
    EXPECT_EQ(browser->source(), QUrl(QStringLiteral("chm:/HLP_MENUS.htm")));
}

TEST_F(HelpViewerTest, TopicsThatCannotBeShownAreExplainedInTheWindow)
{
    HelpViewer viewer(BuiltHelpFilePath());
    // A missing topic still shows the window, with a message that names the topic.
    EXPECT_EQ(viewer.HelpTopic(QStringLiteral("HLP_NOWHERE.htm")), HelpViewer::TopicMissing);
    EXPECT_TRUE(viewer.Window()->isVisible());
    EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("HLP_NOWHERE.htm")));
    EXPECT_EQ(viewer.HelpTopic(QStringLiteral("HLP_CONTENTS.htm")), HelpViewer::TopicShown);
    EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("three steps"))) << "the page replaces the message";
    // The second round returns to a topic the window has shown before, after a message has taken
    // its place.
    EXPECT_EQ(viewer.HelpTopic(QStringLiteral("HLP_NOWHERE.htm")), HelpViewer::TopicMissing);
    EXPECT_EQ(viewer.HelpTopic(QStringLiteral("HLP_CONTENTS.htm")), HelpViewer::TopicShown);
    EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("three steps"))) << "also when it was shown before";

    QTemporaryDir folder;
    const QString broken = folder.filePath(QStringLiteral("broken.chm"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a help file");
    file.close();
    // A file that is no help file produces HelpFileUnreadable, and the message names the file's
    // path.
    HelpViewer unreadable(broken);
    EXPECT_EQ(unreadable.HelpTopic(QStringLiteral("HLP_CONTENTS.htm")), HelpViewer::HelpFileUnreadable);
    EXPECT_TRUE(ShownText(unreadable).contains(broken));
}

TEST_F(HelpViewerTest, SwitchingTheFileShowsPagesOfTheNewOne)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("copy.chm"));
    // The copy lives under another path, so ChmFile must report the new path and not the built
    // one.
    ASSERT_TRUE(QFile::copy(BuiltHelpFilePath(), copy));
    // The viewer starts on a path with no file behind it; SetChmFile must then drop that
    // unreadable state.
    HelpViewer viewer(folder.filePath(QStringLiteral("nothing.chm")));
    EXPECT_EQ(viewer.HelpTopic(QStringLiteral("HLP_CONTENTS.htm")), HelpViewer::HelpFileUnreadable);

    viewer.SetChmFile(copy);
    EXPECT_EQ(viewer.ChmFile(), copy);
    EXPECT_EQ(viewer.HelpTopic(QStringLiteral("HLP_ERRORS.htm")), HelpViewer::TopicShown);
    EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("Error Detected")));
}

TEST_F(HelpViewerTest, ApplicationHelpRequestsGoToTheNewestViewerThatStillExists)
{
    // With no viewer alive, a help request is not handled and returns false.
    EXPECT_FALSE(ApplicationHelpContext(1));
    auto first = std::make_unique<HelpViewer>(BuiltHelpFilePath());
    auto second = std::make_unique<HelpViewer>(BuiltHelpFilePath());

    // With two viewers, the request goes to the newer one, which opens its window on the contents
    // page.
    EXPECT_TRUE(ApplicationHelpContext(1));
    EXPECT_TRUE(second->Window()->isVisible());
    EXPECT_EQ(second->Window()->Browser()->source(), QUrl(QStringLiteral("chm:/HLP_CONTENTS.htm")));

    // Going out of creation order must not leave a request pointing at a destroyed viewer.
    second.reset();
    // Once the newer viewer is destroyed, requests fall back to the one still alive; when none is
    // left, they return false again.
    EXPECT_TRUE(ApplicationHelpContext(1));
    EXPECT_TRUE(first->Window()->isVisible());
    first.reset();
    EXPECT_FALSE(ApplicationHelpContext(1));
}

TEST_F(HelpViewerTest, AnOpenHelpWindowDoesNotKeepTheProgramRunning)
{
    QWidget mainWindow;
    mainWindow.show();
    HelpViewer viewer(BuiltHelpFilePath());
    ASSERT_EQ(viewer.HelpTopic(QStringLiteral("HLP_CONTENTS.htm")), HelpViewer::TopicShown);

    // Any exit code other than 0 would do; 2 marks the case where the help window kept the loop
    // running.
    constexpr int KeptRunning = 2;
    // A zero timeout fires as soon as the event loop starts, so the main window closes while the
    // help window is still open.
    QTimer::singleShot(0, &mainWindow, &QWidget::close);
    // Bound to the window so that it dies with this test: left over, it would end the event
    // loop of whichever test runs five seconds later.
    QTimer::singleShot(5000, &mainWindow, [] { QCoreApplication::exit(KeptRunning); });
    // exec returns 0 only if closing the main window ends the loop; otherwise the five-second
    // timer ends it with KeptRunning.
    EXPECT_EQ(QApplication::exec(), 0) << "the program ends when its main window closes";
}

} // namespace
