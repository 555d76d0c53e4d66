#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ViewKit/NativeMenuLocalization.h"

#include "WidgetTestSupport.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Small catalogues so the expected titles are known here.
void writeCatalogue(const QString& folder, const QString& code, const QByteArray& json) {
    QFile file(folder + "/" + code + ".json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
}

class InterfaceLanguageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ensureApplication();
        static QTemporaryDir folder;
        writeCatalogue(folder.path(), "en",
                       R"({"menu.edit":"Edit","menu.copy":"Copy","menu.file":"File","menu.quit":"Quit"})");
        writeCatalogue(folder.path(), "de",
                       R"({"menu.edit":"Bearbeiten","menu.copy":"Kopieren","menu.file":"Ablage"})");
        writeCatalogue(folder.path(), "ja",
                       R"({"menu.edit":"編集","menu.copy":"コピー","menu.file":"ファイル"})");
        ASSERT_TRUE(L10n::useCatalogueFolder(folder.path()));
    }
    void TearDown() override { InterfaceLocalization::shared().select(InterfaceLanguage::english, {}); }

    static void choose(InterfaceLanguage language) { InterfaceLocalization::shared().select(language, {}); }
};

struct Menus {
    QMainWindow window;
    QMenu* file;
    QMenu* edit;
    QMenu* own;
    QAction* copy;
    QAction* quit;
    QAction* ownItem;

    Menus() {
        file = window.menuBar()->addMenu(QStringLiteral("File"));
        quit = file->addAction(QStringLiteral("Quit"));
        quit->setObjectName(QStringLiteral("terminate:"));
        edit = window.menuBar()->addMenu(QStringLiteral("Edit"));
        copy = edit->addAction(QStringLiteral("Copy"));
        copy->setObjectName(QStringLiteral("copy:"));
        own = window.menuBar()->addMenu(QStringLiteral("Lecture"));
        ownItem = own->addAction(QStringLiteral("Start"));
    }
};

TEST_F(InterfaceLanguageTest, MenusFollowTheLanguageAcrossSwitches) {
    Menus menus;
    choose(InterfaceLanguage::german);
    NativeMenuLocalization::refresh(menus.window.menuBar());
    EXPECT_EQ(menus.edit->menuAction()->text(), "Bearbeiten");
    EXPECT_EQ(menus.edit->title(), "Bearbeiten");
    EXPECT_EQ(menus.copy->text(), "Kopieren");
    EXPECT_EQ(menus.file->title(), "Ablage");
    EXPECT_EQ(menus.quit->text(), "Quit") << "a key missing in German falls back to English";

    // Recognised by its German title now, not the English one.
    choose(InterfaceLanguage::japanese);
    NativeMenuLocalization::refresh(menus.window.menuBar());
    EXPECT_EQ(menus.edit->title(), "編集");
    EXPECT_EQ(menus.copy->text(), "コピー");
    EXPECT_EQ(menus.own->title(), "Lecture") << "the application's own menu keeps its title";
    EXPECT_EQ(menus.ownItem->text(), "Start");
}

TEST_F(InterfaceLanguageTest, ArabicLaysOutRightToLeftAndOthersLeftToRight) {
    QWidget root;
    auto* child = new QWidget(&root);
    InterfaceLanguageEnvironment::attach(&root);
    choose(InterfaceLanguage::arabic);
    EXPECT_EQ(root.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(child->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(root.locale().language(), QLocale::Arabic);
    choose(InterfaceLanguage::german);
    EXPECT_EQ(root.layoutDirection(), Qt::LeftToRight);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    InterfaceLanguageEnvironment::apply(&root);
    EXPECT_EQ(root.layoutDirection(), Qt::LeftToRight) << "whatever the system's direction";
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(InterfaceLanguageTest, LanguageChangeQueuesTheMenuRefresh) {
    Menus menus;
    InterfaceLanguageEnvironment::attach(menus.window.centralWidget() ? menus.window.centralWidget()
                                                                      : &menus.window);
    choose(InterfaceLanguage::german);
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(menus.edit->title(), "Bearbeiten");
}

}  // namespace
