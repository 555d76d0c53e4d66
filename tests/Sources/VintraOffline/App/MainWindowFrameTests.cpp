// ctest-label: ui
// The main window's frame on real widgets: sidebar, top bar and the page column, driven by the model.
#include "App/RootView.h"
#include "App/Sidebar.h"
#include "App/TopBar.h"
#include "Model/AppModel.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/StatusPill.h"
#include "ViewKit/SymbolSet.h"
#include "ZuvuruvUdar/L10n.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "RootViewTestSupport.h"
#include "ShellTestSupport.h"

namespace {

struct Frame : RootViewFixture {
    explicit Frame(int lectures, int important = 0) {
        Library library;
        for (int i = 0; i < lectures; ++i) {
            Lecture lecture = lectureNamed(QStringLiteral("Lecture %1").arg(i), 86400.0 * i);
            if (i < important) {
                lecture.records = {recordWith(QStringLiteral("line"))};
                lecture.records.front().important = true;
            }
            library.lectures.push_back(lecture);
        }
        if (!library.lectures.empty()) library.selectedID = library.lectures.front().id;
        showWith(library);
    }
    QList<QAbstractButton*> lectureRows() const {
        return view->lectureList()->findChildren<QAbstractButton*>(QStringLiteral("sidebar.lecture"));
    }
    QStringList lectureTitles() const {
        QStringList titles;
        for (QAbstractButton* row : lectureRows()) {
            titles.append(row->findChild<QLabel*>(QStringLiteral("sidebar.lecture.title"))->text());
        }
        return titles;
    }
};

}  // namespace

TEST(MainWindowFrame, GeometryOfSidebarAndTopBar) {
    Frame f(2);
    EXPECT_EQ(f.view->sidebar()->width(), 224);
    EXPECT_EQ(f.view->topBar()->height(), 64);
    const QImage grab = f.view->grab().toImage();
    EXPECT_GT(distinctColours(grab), 20);
}

TEST(MainWindowFrame, SidebarHiddenWhileListeningAndBackWhenStoppingBegins) {
    Frame f(1);
    EXPECT_TRUE(f.view->sidebar()->isVisible());
    f.model->setListening(true);
    Frame::settle();
    EXPECT_FALSE(f.view->sidebar()->isVisible());
    f.model->setStopping(true);
    Frame::settle();
    EXPECT_TRUE(f.view->sidebar()->isVisible());
    EXPECT_TRUE(f.view->sidebar()->findChild<QWidget*>(QStringLiteral("sidebar.liveDot"))->isVisible())
        << "the live dot shows while a capture is stopping";
    f.model->setListening(false);
    f.model->setStopping(false);
    Frame::settle();
    EXPECT_FALSE(f.view->sidebar()->findChild<QWidget*>(QStringLiteral("sidebar.liveDot"))->isVisible());
}

TEST(MainWindowFrame, SidebarShowsTheFirstFourLecturesAndANewOneComesFirst) {
    Frame f(6);
    EXPECT_EQ(f.lectureTitles(), (QStringList{"Lecture 0", "Lecture 1", "Lecture 2", "Lecture 3"}));
    f.model->newLecture();
    Frame::settle();
    ASSERT_EQ(f.lectureRows().size(), 4);
    EXPECT_EQ(f.lectureRows().front()->property("lectureID").toString(), f.model->library().lectures.front().id.toString());
    EXPECT_EQ(f.lectureTitles().mid(1), (QStringList{"Lecture 0", "Lecture 1", "Lecture 2"}));
}

TEST(MainWindowFrame, ImportantCountHiddenAtZero) {
    {
        Frame f(3, 0);
        EXPECT_FALSE(f.view->sidebar()->findChild<QLabel*>(QStringLiteral("sidebar.importantCount"))->isVisible());
    }
    Frame f(3, 2);
    auto* count = f.view->sidebar()->findChild<QLabel*>(QStringLiteral("sidebar.importantCount"));
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->text(), "2");
}

TEST(MainWindowFrame, RowClickFromTheImportantPageEndsOnTheLibraryWithTheSearchKept) {
    Frame f(3);
    f.model->navigate(AppPage::important);
    f.model->setSearch(QStringLiteral("Lecture"));
    Frame::settle();
    f.lectureRows().at(2)->click();
    Frame::settle();
    EXPECT_EQ(f.model->page(), AppPage::library);
    EXPECT_EQ(f.model->search(), QStringLiteral("Lecture"));
    EXPECT_EQ(f.model->selected()->id, f.model->library().lectures[2].id);
    EXPECT_EQ(f.view->topBar()->pageName()->property("textKey").toString(), QStringLiteral("page.library"));
}

TEST(MainWindowFrame, PageRowsNavigateAndMarkTheCurrentPage) {
    Frame f(1);
    auto* important = f.view->sidebar()->findChild<SidebarButton*>(QStringLiteral("sidebar.page.important"));
    ASSERT_NE(important, nullptr);
    important->click();
    Frame::settle();
    EXPECT_EQ(f.model->page(), AppPage::important);
    EXPECT_TRUE(important->current());
    EXPECT_FALSE(f.view->sidebar()->findChild<SidebarButton*>(QStringLiteral("sidebar.page.live"))->current());
    EXPECT_EQ(f.view->topBar()->pageName()->text(), L10n::display(QStringLiteral("重点收藏")));
}

TEST(MainWindowFrame, NewLectureDisabledWhileCaptureOrImportIsBusy) {
    Frame f(1);
    auto* create = f.view->sidebar()->findChild<QAbstractButton*>(QStringLiteral("sidebar.newLecture"));
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->isEnabled());
    for (void (AppModel::*set)(bool) :
         {&AppModel::setImporting, &AppModel::setStarting, &AppModel::setListening, &AppModel::setStopping}) {
        (f.model->*set)(true);
        Frame::settle();
        EXPECT_FALSE(create->isEnabled());
        (f.model->*set)(false);
        Frame::settle();
        EXPECT_TRUE(create->isEnabled());
    }
}

TEST(MainWindowFrame, StatusPillFollowsTheModelAndTheMemory) {
    Frame f(1);
    StatusPill* pill = f.view->topBar()->statusPill();
    f.model->setEngineReady(true);
    Frame::settle();
    EXPECT_EQ(pill->property("textKey").toString(), "ui.d6a64060783d3036");
    EXPECT_TRUE(pill->active());
    f.model->setConnecting(true);
    Frame::settle();
    EXPECT_EQ(pill->property("textKey").toString(), "ui.7c646acc485ac7f9");
    EXPECT_TRUE(pill->active()) << "still ready from the earlier connection";
    f.harness.commerce->memory = (quint64(1) << 34) - 1;
    f.model->setConnecting(false);
    Frame::settle();
    EXPECT_EQ(pill->property("textKey").toString(), "models.memoryMinimum");
    EXPECT_FALSE(pill->active());
}

TEST(MainWindowFrame, AccountResetsItsTabAndTheGearKeepsTheSettingsTab) {
    Frame f(1);
    f.model->setAccountTab(2);
    f.model->setSettingsTab(1);
    f.view->topBar()->accountButton()->click();
    EXPECT_EQ(f.model->accountTab(), 0);
    EXPECT_TRUE(f.model->showAccount());
    f.model->setShowAccount(false);
    f.view->topBar()->settingsButton()->click();
    EXPECT_TRUE(f.model->showSettings());
    EXPECT_EQ(f.model->settingsTab(), 1);
    f.model->setShowSettings(false);
    f.view->sidebar()->findChild<QAbstractButton*>(QStringLiteral("sidebar.settings"))->click();
    EXPECT_TRUE(f.model->showSettings());
    EXPECT_EQ(f.model->settingsTab(), 1);
    EXPECT_LE(f.view->topBar()->accountButton()->width(), TopBar::kAccountMaximumWidth);
    f.model->setShowSettings(false);
}

TEST(MainWindowFrame, SubtitleButtonHelpAndSelectionFollowTheModel) {
    Frame f(1);
    IconButton* subtitles = f.view->subtitleButton();
    EXPECT_EQ(subtitles->property("textKey").toString(), "ui.da01436eb49ad44a");
    EXPECT_FALSE(subtitles->selected());
    subtitles->click();
    Frame::settle();
    EXPECT_TRUE(f.model->subtitleVisible());
    EXPECT_EQ(subtitles->property("textKey").toString(), "ui.a85547634ac4095c");
    EXPECT_TRUE(subtitles->selected());
    f.model->toggleSubtitles();
}

TEST(MainWindowFrame, ALectureTitleIsShownAsPlainTextAndEverySymbolIsKnown) {
    Frame f(0);
    // Through the model's own path: a new lecture renamed.
    f.model->newLecture();
    f.model->rename();
    f.model->setRenameDraft(QStringLiteral("<b>x</b>"));
    f.model->commitRename();
    Frame::settle();
    ASSERT_FALSE(f.lectureRows().isEmpty());
    auto* title = f.lectureRows().front()->findChild<QLabel*>(QStringLiteral("sidebar.lecture.title"));
    EXPECT_EQ(title->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);

    const QStringList known = SymbolSet::knownNames();
    for (QWidget* widget : f.view->findChildren<QWidget*>()) {
        const QVariant symbol = widget->property("symbol");
        if (!symbol.isValid()) continue;
        EXPECT_TRUE(known.contains(symbol.toString())) << symbol.toString().toStdString();
    }
}

TEST(MainWindowFrame, SidebarShowsTheBuildVersion) {
    Frame f(0);
    auto* version = f.view->sidebar()->findChild<QLabel*>(QStringLiteral("sidebar.version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), L10n::t(QStringLiteral("ui.ce0744e60649afa6"), QStringLiteral("0.6.3")));
}
