// The walk's snapshots on small registered windows: which window or sheet a name renders, and what is
// written.
#include "App/SmokeTest/SmokeSnapshots.h"
#include "App/SmokeTest/SmokeWindows.h"
#include "App/SmokeTest/UISmokeTest.h"
#include "App/SmokeTest/WindowSnapshot.h"

#include <QImage>

#include <gtest/gtest.h>

#include "SmokeTestSupport.h"
#include "SmokeWindowsSupport.h"

namespace {

struct Snapshots : ::testing::Test, TestWindows {
    SnapshotFolder folder;
    QImage shot(const QString& name) const { return QImage(folder.path(name + ".png"), "PNG"); }
    bool take(const QString& name) {
        SmokeSnapshots::take(folder.context, name);
        return folder.context.written.contains(name);
    }
};

TEST_F(Snapshots, TheMainWindowRulePrefersTheSmokeIdentifierAndSkipsHiddenAndUnlistedWindows) {
    QWidget unlisted;
    unlisted.setObjectName(QStringLiteral("smoke-main"));
    unlisted.show();
    QMainWindow* titled = mainWindow(QStringLiteral("other"), QStringLiteral("VintraOffline"));
    QMainWindow* named = mainWindow(QStringLiteral("main"), QStringLiteral("Something"));
    EXPECT_EQ(SmokeWindows::snapshotMainWindow(), titled) << "the first of \"main\" or the title";
    EXPECT_EQ(SmokeWindows::probeMainWindow(), titled);
    titled->hide();
    EXPECT_EQ(SmokeWindows::snapshotMainWindow(), named);
    EXPECT_EQ(SmokeWindows::probeMainWindow(), nullptr) << "the probes go by the title alone";
    QMainWindow* smoke = mainWindow(QStringLiteral("smoke-main"), QStringLiteral("Another"));
    titled->show();
    EXPECT_EQ(SmokeWindows::snapshotMainWindow(), smoke);
    EXPECT_EQ(SmokeWindows::probeMainWindow(), smoke);
}

TEST_F(Snapshots, AWindowNameRendersTheCentralViewEvenWithASheetOpenASheetNameTheSheet) {
    QMainWindow* window = mainWindow();
    sheet(window, {220, 180});
    ASSERT_TRUE(take("library"));
    EXPECT_EQ(shot("library").size(), QSize(400, 300)) << "the central view, without the menu bar";
    for (const QString name : {"settings", "export-default", "locale-settings-ja", "locale-arabic-login"}) {
        ASSERT_TRUE(take(name)) << name.toStdString();
        EXPECT_EQ(shot(name).size(), QSize(220, 180)) << name.toStdString();
    }
    EXPECT_GE(distinctColours(shot("library")), 2);
    EXPECT_EQ(permissionsOf(folder.path("library.png")), 0600u);
}

TEST_F(Snapshots, WithTwoStackedSheetsASheetNameRendersTheUpperOne) {
    QMainWindow* window = mainWindow();
    QDialog* lower = sheet(window, {300, 260}, Qt::darkYellow, "lower");
    sheet(lower, {160, 120}, Qt::darkMagenta, "upper");
    ASSERT_TRUE(take("account-captcha"));
    EXPECT_EQ(shot("account-captcha").size(), QSize(160, 120));
    EXPECT_EQ(SmokeWindows::attachedSheet(window), lower) << "the alert check's one level";
}

TEST_F(Snapshots, NoMatchingWindowWritesNothing) {
    EXPECT_FALSE(take("live")) << "no main window";
    EXPECT_FALSE(take("settings"));
    QWidget* subtitles = subtitleWindow();
    mainWindow();
    ASSERT_TRUE(take("subtitles"));
    EXPECT_EQ(shot("subtitles").size(), QSize(300, 100));
    subtitles->hide();
    folder.context.written.clear();
    EXPECT_FALSE(take("subtitles-color-yellow")) << "the subtitle window is closed";
    EXPECT_FALSE(QFile::exists(folder.path("subtitles-color-yellow.png")));
    // Another language renames the window: a title from before no longer matches.
    subtitles->show();
    subtitles->setWindowTitle(QStringLiteral("Untitled"));
    EXPECT_FALSE(take("subtitles-small-restored"));
    EXPECT_EQ(entriesOf(folder.context.directory), QStringList{"subtitles.png"});
}

TEST_F(Snapshots, ASecondWriteReplacesTheFileAndALinkAtTheNameIsReplacedNotFollowed) {
    QMainWindow* window = mainWindow();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("precious.txt");
    writeFileDirectly(target, "keep me");
    ASSERT_TRUE(QFile::link(target, folder.path("live.png")));
    ASSERT_TRUE(take("live"));
    EXPECT_FALSE(isSymlink(folder.path("live.png")));
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
    const QByteArray first = readFile(folder.path("live.png"));

    QPalette palette = window->centralWidget()->palette();
    palette.setColor(QPalette::Window, Qt::darkRed);
    window->centralWidget()->setPalette(palette);
    ASSERT_TRUE(take("live"));
    EXPECT_NE(readFile(folder.path("live.png")), first);
    EXPECT_EQ(shot("live").pixel(2, 2), QColor(Qt::darkRed).rgb());
    EXPECT_EQ(entriesOf(folder.context.directory), QStringList{"live.png"});
}

TEST_F(Snapshots, TheVoidSnapshotWritesAsTakeDoes) {
    mainWindow();
    UISmokeTest::snapshot(QStringLiteral("compact"), folder.context.directory);
    EXPECT_EQ(shot("compact").size(), QSize(400, 300));
    EXPECT_FALSE(WindowSnapshot::write(QStringLiteral("compact"), folder.path("missing")))
        << "the folder is not created here";
}

}  // namespace
