#include "App/SmokeTest/UISmokeTest.h"

#include "App/Shell/ApplicationShell.h"
#include "App/MainWindow.h"
#include "Model/AppModel.h"

#include "ShellTestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The guard is once per process, so this file holds the only test that starts the walkthrough.
TEST(UISmokeTest, StartsOnceAndOnlyWhenAsked) {
    ensureApplication();
    QTemporaryDir data;
    QTemporaryDir snapshots;
    const QStringList plain{"VintraOffline", "--data-directory", data.path()};
    const QStringList smoke{"VintraOffline", "--ui-smoke-test", "--data-directory", data.path(),
                            "--snapshot-directory", snapshots.path()};
    {
        ApplicationShell shell(plain);
        shell.presentMainWindow();
        EXPECT_EQ(shell.mainWindow()->objectName(), "main");
        EXPECT_FALSE(UISmokeTest::run(shell.model(), plain));
        EXPECT_FALSE(UISmokeTest::started());
    }
    ApplicationShell shell(smoke);
    shell.presentMainWindow();  // the window's presentation asks for the walkthrough
    EXPECT_EQ(shell.mainWindow()->objectName(), "smoke-main");
    EXPECT_TRUE(UISmokeTest::started());
    EXPECT_FALSE(UISmokeTest::run(shell.model(), smoke))
        << "the delayed presentation's request starts nothing";
    EXPECT_FALSE(shell.model()->showSettings()) << "the walk waits before its first step";
    // Its first step runs on the event loop and opens the settings sheet on the model.
    QTRY_VERIFY_WITH_TIMEOUT(shell.model()->showSettings(), 10000);
    // The shell goes while the walk is in its language sweep: the walk stops without touching it again.
}

}  // namespace
