// ctest-label: ui
// The main window's sheets, its alert, its notice toast and its storage banner on real widgets, driven by
// the model's flags and texts on a hand-driven clock.
#include "App/NoticeToast.h"
#include "App/Sheets/RenameSheet.h"
#include "App/RootView.h"
#include "App/Sheets/SheetPresenter.h"
#include "App/StorageBanner.h"
#include "Model/AppModel.h"
#include "ViewKit/SymbolSet.h"
#include "ZuvuruvUdar/L10n.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "RootViewTestSupport.h"
#include "ShellTestSupport.h"

namespace {

struct Window : RootViewFixture {
    Window() {
        harness.disabledServiceModel = true;
        Library library;
        library.lectures.push_back(lectureNamed(QStringLiteral("Week 1")));
        library.selectedID = library.lectures.front().id;
        showWith(library);
    }
    QDialog* sheet() const { return view->sheets()->openSheet(); }
    QString sheetName() const { return sheet() ? sheet()->objectName() : QStringLiteral("<none>"); }
    void complete(const QString& title) {
        harness.jobs->hooks.completed(SummaryCompletion{QUuid::createUuid(), QUuid::createUuid(), title, {}});
    }
    // Past the alert's cool-down, then one pass for the views.
    void coolDown() {
        harness.clock->advance(0.25);
        settle();
    }
};

TEST(Sheets, OneSheetAtATimeInTheOrderSettingsAccountExportRename) {
    Window w;
    w.model->setSettingsTab(2);
    w.model->rename();
    w.model->setShowAccount(true);
    w.model->setShowSettings(true);
    Window::settle();
    ASSERT_EQ(w.sheetName(), "settings-sheet");
    EXPECT_TRUE(w.sheet()->isVisible());
    EXPECT_EQ(w.sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(w.sheet()->parentWidget(), w.view->window());
    EXPECT_EQ(w.sheet()->property("initialTab").toInt(), 2);
    EXPECT_EQ(SheetPresenter::attachedSheet(w.view->window()), w.sheet());
    EXPECT_EQ(w.view->sheets()->topmost(), w.sheet());

    // Each waiting sheet comes when the one before has gone, in order.
    w.model->setShowSettings(false);
    Window::settle();
    ASSERT_EQ(w.sheetName(), "account-sheet");
    EXPECT_EQ(SheetPresenter::attachedSheet(w.view->window()), w.sheet());
    w.model->setShowAccount(false);
    Window::settle();
    EXPECT_EQ(w.sheetName(), "rename-sheet");
    w.model->setShowRename(false);
    Window::settle();
    EXPECT_EQ(w.sheet(), nullptr);
    EXPECT_EQ(SheetPresenter::attachedSheet(w.view->window()), nullptr);
    EXPECT_EQ(w.view->sheets()->topmost(), w.view->window());
}

TEST(Sheets, ClosingBySheetOrByModelWritesTheFlagAndDismissesOnce) {
    Window w;
    CommerceModel* service = w.harness.serviceModel;
    ASSERT_NE(service, nullptr);
    // A challenge of the account forms that the dismissal clears; one put back afterwards shows whether a
    // second dismissal ran.
    const auto challenge = [service] {
        service->installVerificationUIPreview(AccountFormMode::register_, true);
        return service->slideChallenge().has_value();
    };
    // The user closes the account window: its flag goes false and the verification is cleared once.
    w.model->setAccountTab(1);
    w.model->setShowAccount(true);
    Window::settle();
    ASSERT_EQ(w.sheetName(), "account-sheet");
    EXPECT_EQ(w.sheet()->property("initialTab").toInt(), 1);
    QPointer<QDialog> account = w.sheet();
    // The preview challenge opens no sheet on the models tab.
    ASSERT_TRUE(challenge());
    QTest::keyClick(account, Qt::Key_Escape);
    EXPECT_FALSE(w.model->showAccount());
    Window::settle();
    EXPECT_TRUE(account.isNull() || !account->isVisible());
    EXPECT_EQ(w.sheet(), nullptr);
    EXPECT_FALSE(service->slideChallenge());
    ASSERT_TRUE(challenge());
    Window::settle();
    EXPECT_TRUE(service->slideChallenge());

    // The model closes it: the same single dismissal.
    w.model->setShowAccount(true);
    Window::settle();
    w.model->setShowAccount(false);
    Window::settle();
    EXPECT_FALSE(service->slideChallenge());
    // Raised and withdrawn in one pass: never shown, still dismissed once.
    ASSERT_TRUE(challenge());
    w.model->setShowAccount(true);
    w.model->setShowAccount(false);
    Window::settle();
    EXPECT_FALSE(service->slideChallenge());
    ASSERT_TRUE(challenge());
    Window::settle();
    EXPECT_TRUE(service->slideChallenge());

    // The settings sheet closes through its Done button, and dismisses no verification.
    w.model->setShowSettings(true);
    Window::settle();
    ASSERT_EQ(w.sheetName(), "settings-sheet");
    w.sheet()->findChild<QPushButton*>("settings.done")->click();
    EXPECT_FALSE(w.model->showSettings());
    Window::settle();
    EXPECT_TRUE(service->slideChallenge());
}

TEST(Sheets, RenameBlankKeepsTheTitleLongKeepsEightyAndReturnEqualsSave) {
    Window w;
    const QString original = w.model->selected()->title;
    const auto typeAndCommit = [&](const QString& draft, bool viaReturn) {
        w.model->rename();
        Window::settle();
        auto* sheet = w.view->renameSheet();
        EXPECT_NE(sheet, nullptr);
        if (sheet == nullptr) return;
        EXPECT_EQ(sheet->field()->text(), w.model->selected()->title);
        sheet->field()->selectAll();
        QTest::keyClicks(sheet->field(), draft);
        if (viaReturn) {
            QTest::keyClick(sheet->field(), Qt::Key_Return);
        } else {
            sheet->findChild<QPushButton*>("rename-save")->click();
        }
        Window::settle();
        EXPECT_FALSE(w.model->showRename());
        EXPECT_EQ(w.view->renameSheet(), nullptr);
    };
    typeAndCommit(QStringLiteral("   "), false);
    EXPECT_EQ(w.model->selected()->title, original);
    typeAndCommit(QString(100, u'x'), true);
    EXPECT_EQ(w.model->selected()->title, QString(80, u'x'));
    typeAndCommit(QStringLiteral("  Week 2  "), true);
    EXPECT_EQ(w.model->selected()->title, QStringLiteral("Week 2"));
    typeAndCommit(QStringLiteral("Week 3"), false);
    EXPECT_EQ(w.model->selected()->title, QStringLiteral("Week 3"));

    // Save is the default button; Cancel closes without touching the title.
    w.model->rename();
    Window::settle();
    auto* save = w.view->renameSheet()->findChild<QPushButton*>("rename-save");
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isDefault());
    w.view->renameSheet()->findChild<QPushButton*>("rename-cancel")->click();
    Window::settle();
    EXPECT_FALSE(w.model->showRename());
    EXPECT_EQ(w.model->selected()->title, QStringLiteral("Week 3"));
}

TEST(Alert, ASummaryWaitsWhileASheetIsOpenAnErrorShowsAboveIt) {
    Window w;
    w.model->setShowSettings(true);
    Window::settle();
    QDialog* settings = w.sheet();
    ASSERT_NE(settings, nullptr);
    w.complete(QStringLiteral("Week 1"));
    Window::settle();
    EXPECT_EQ(w.view->alert(), nullptr) << "a finished summary waits for the sheet";

    w.model->setErrorMessage(QStringLiteral("The disk is full."));
    Window::settle();
    QMessageBox* error = w.view->alert();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->parentWidget(), settings) << "on the topmost sheet";
    EXPECT_EQ(SheetPresenter::attachedSheet(settings), error) << "recorded as the sheet's own sheet";
    EXPECT_EQ(w.view->sheets()->topmost(), error);
    EXPECT_EQ(error->windowModality(), Qt::WindowModal);
    EXPECT_EQ(error->text(), QStringLiteral("VintraOffline"));
    EXPECT_EQ(error->informativeText(), QStringLiteral("The disk is full."));
    error->findChild<QPushButton*>("app-alert.ok")->click();
    Window::settle();
    EXPECT_FALSE(w.model->errorMessage().has_value());
    EXPECT_EQ(SheetPresenter::attachedSheet(settings), nullptr) << "the record goes with the box";
    w.coolDown();
    EXPECT_EQ(w.view->alert(), nullptr) << "the summary still waits for the sheet";

    w.model->setShowSettings(false);
    Window::settle();
    QMessageBox* summary = w.view->alert();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->parentWidget(), w.view->window());
    EXPECT_EQ(SheetPresenter::attachedSheet(w.view->window()), summary);
    EXPECT_EQ(summary->text(), L10n::t(QStringLiteral("summary.successTitle")));
}

TEST(Alert, ButtonAndEscapeTogetherRemoveOneEntry) {
    Window w;
    w.complete(QStringLiteral("Week 1"));
    w.complete(QStringLiteral("Week 2"));
    Window::settle();
    QMessageBox* box = w.view->alert();
    ASSERT_NE(box, nullptr);
    QPointer<QPushButton> ok = box->findChild<QPushButton*>("app-alert.ok");
    ASSERT_FALSE(ok.isNull());
    QTest::keyClick(box, Qt::Key_Escape);
    if (ok) ok->click();
    Window::settle();
    EXPECT_EQ(w.model->summaryCompletions().size(), 1u);
    EXPECT_EQ(w.view->alert(), nullptr) << "none during the cool-down";
    w.coolDown();
    ASSERT_NE(w.view->alert(), nullptr);
    EXPECT_TRUE(w.view->alert()->informativeText().contains(QStringLiteral("Week 2")));
}

TEST(Alert, AMessageHoldingAPathOrMarkupShowsRedactedAndAsText) {
    Window w;
    w.model->setErrorMessage(QStringLiteral("<x> & more failed at /home/someone/.local/share/VintraOffline/models/a.gguf"));
    Window::settle();
    ASSERT_NE(w.view->alert(), nullptr);
    const QString shown = w.view->alert()->informativeText();
    EXPECT_FALSE(shown.contains(QStringLiteral("/home/someone"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<x> & more"))) << shown.toStdString();
    auto* label = w.view->alert()->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST(Toast, FloatsSeventyBelowTheTopAndClearsAfterThreeSeconds) {
    Window w;
    w.model->setNotice(QStringLiteral("<b>Copied</b>"));
    Window::settle();
    NoticeToast* toast = w.view->toast();
    ASSERT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->y(), 70);
    EXPECT_NEAR(toast->x() + toast->width() / 2, w.view->width() / 2, 1);
    EXPECT_EQ(w.view->noticeLabel()->text(), QStringLiteral("<b>Copied</b>"));
    EXPECT_EQ(w.view->noticeLabel()->textFormat(), Qt::PlainText);
    EXPECT_NE(toast->graphicsEffect(), nullptr);
    w.harness.clock->advance(2.9);
    Window::settle();
    EXPECT_TRUE(w.model->notice().has_value());
    w.harness.clock->advance(0.1);
    Window::settle();
    EXPECT_FALSE(w.model->notice().has_value());
    EXPECT_FALSE(toast->isVisible());
}

TEST(Toast, TheSameTextKeepsItsWaitANewTextStartsAFreshOne) {
    Window w;
    w.model->setNotice(QStringLiteral("Saved"));
    Window::settle();
    w.harness.clock->advance(2);
    w.model->setNotice(QStringLiteral("Saved"));
    Window::settle();
    w.harness.clock->advance(1);
    Window::settle();
    EXPECT_FALSE(w.model->notice().has_value()) << "the same text does not restart the wait";

    w.model->setNotice(QStringLiteral("First"));
    Window::settle();
    w.harness.clock->advance(2);
    w.model->setNotice(QStringLiteral("Second"));
    Window::settle();
    w.harness.clock->advance(1.5);
    Window::settle();
    EXPECT_EQ(w.model->notice(), QStringLiteral("Second")) << "the first text's wait never clears the second";
    w.harness.clock->advance(1.4);
    Window::settle();
    EXPECT_EQ(w.model->notice(), QStringLiteral("Second"));
    w.harness.clock->advance(0.1);
    Window::settle();
    EXPECT_FALSE(w.model->notice().has_value());
}

TEST(StorageBannerView, ShowsTheRedactedFailureUntilTheRetrySucceeds) {
    Window w;
    StorageBanner* banner = w.view->storageBar();
    EXPECT_FALSE(banner->isVisible());
    *w.harness.beforeWrite = [] {
        throw std::runtime_error("cannot write /home/someone/.local/share/VintraOffline/library.json");
    };
    w.model->updateSelected([](Lecture& lecture) { lecture.title = QStringLiteral("edited"); });
    w.harness.clock->advance(0.45);
    w.harness.waitFor([&] { return w.model->storageError().has_value(); });
    Window::settle();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_FALSE(banner->message()->text().contains(QStringLiteral("/home/someone")))
        << banner->message()->text().toStdString();
    auto* icon = banner->findChild<QLabel*>("storage-error-icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(SymbolSet::knownNames().contains(icon->property("symbol").toString()));

    *w.harness.beforeWrite = {};
    banner->retryButton()->click();
    w.harness.waitFor([&] { return !w.model->storageError().has_value(); });
    Window::settle();
    EXPECT_FALSE(banner->isVisible());
    banner->openFolderButton()->click();
    EXPECT_EQ(w.harness.openedDirectories.size(), 1);
}

}  // namespace
