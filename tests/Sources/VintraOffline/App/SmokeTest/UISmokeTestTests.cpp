#include "App/SmokeTest/UISmokeTest.h"

#include "App/Shell/ApplicationShell.h"
#include "App/MainWindow.h"
#include "Model/AppModel.h"

#include "ShellTestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What the walkthrough printed about the open sheets, collected by the message handler.
QStringList sheetLines;

void collectSheetLines(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.startsWith(QStringLiteral("ui-smoke: sheets "))) sheetLines << message;
}

// The guard is once per process, so this file holds the only test that starts the walkthrough.
TEST(UISmokeTest, StartsOnceAndOnlyWhenAsked) {
    ensureApplication();
    QTemporaryDir data;
    const QStringList plain{"VintraOffline", "--data-directory", data.path()};
    const QStringList smoke{"VintraOffline", "--ui-smoke-test", "--data-directory", data.path()};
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
    // The first steps run on the event loop and reach the model.
    QTRY_VERIFY_WITH_TIMEOUT(shell.model()->subtitleVisible(), 10000);
    // Later it follows the sheets attached from the main window down to the export sheet.
    const QtMessageHandler previous = qInstallMessageHandler(collectSheetLines);
    QTRY_VERIFY_WITH_TIMEOUT(!sheetLines.isEmpty(), 30000);
    qInstallMessageHandler(previous);
    EXPECT_EQ(sheetLines.front().toStdString(), "ui-smoke: sheets smoke-main > note-export-sheet");
}

}  // namespace
