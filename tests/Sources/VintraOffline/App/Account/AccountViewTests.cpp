// ctest-label: ui
// The account window over the real service model: its tabs, the busy row, the banner, the identity card
// with copy and sign-out, the memory notice, and the chain of sheets the presenter builds, plus the
// end-to-end sign-in and registration against the stand-in web service.
#include "App/Account/AccountFeedbackBanner.h"
#include "App/Account/AccountIdentityCard.h"
#include "App/Account/AccountVerificationSheet.h"
#include "App/Account/AccountView.h"
#include "App/Account/ChangePasswordForm.h"
#include "App/Account/ModelDownloadCard.h"
#include "App/Account/NativeAccountForm.h"
#include "App/Account/PasswordVisibilityField.h"
#include "App/Account/ReleaseVerificationSlider.h"
#include "App/Account/VerificationSheetHost.h"
#include "App/Live/OfflineHardwareNotice.h"
#include "App/LiveViewKit.h"
#include "App/Sheets/SheetPresenter.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "../RootViewTestSupport.h"
#include "AccountTestSupport.h"

namespace {

struct ViewFixture : AccountFixture {
    explicit ViewFixture(int tab = 0, CommerceModelOptions options = {}) : AccountFixture(options) { open(tab); }
    void open(int tab) {
        view = std::make_unique<AccountView>(model, tab, clock);
        view->show();
        settle();
    }
    void type(QLineEdit* entry, const QString& text) {
        entry->setFocus();
        entry->selectAll();
        QTest::keyClicks(entry, text);
    }
    QMessageBox* alert() { return shownAlert(view.get()); }
    void press(QMessageBox* box, const char* objectName) {
        ASSERT_NE(box, nullptr);
        box->findChild<QPushButton*>(QString::fromLatin1(objectName))->click();
        settled();
    }
    std::unique_ptr<AccountView> view;
};

int indexOfTag(QTabBar* bar, int tag) {
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabData(i).toInt() == tag) return i;
    return -1;
}

TEST(AccountView, OpensOnTheRequestedTabAndFollowsItWhileOpen) {
    ViewFixture v(1);
    EXPECT_EQ(v.view->objectName(), "account-sheet");
    EXPECT_EQ(v.view->property("initialTab").toInt(), 1);
    EXPECT_EQ(v.view->size(), QSize(740, 700));
    EXPECT_EQ(v.view->tab(), 1);
    EXPECT_TRUE(v.view->downloadCard()->isVisible());
    EXPECT_NE(v.view->modelsList(), nullptr);
    EXPECT_EQ(v.view->form(), nullptr);
    v.view->setInitialTab(0);
    AccountFixture::settle();
    EXPECT_EQ(v.view->tab(), 0);
    EXPECT_FALSE(v.view->downloadCard()->isVisible());
    ASSERT_NE(v.view->form(), nullptr);
    EXPECT_TRUE(v.view->form()->isVisible());
    // Choosing a tab changes only the shown tab.
    v.view->tabBar()->setCurrentIndex(indexOfTag(v.view->tabBar(), 1));
    EXPECT_EQ(v.view->tab(), 1);
    EXPECT_EQ(v.view->initialTab(), 0);
}

TEST(AccountView, ArabicListsTheModelsTabFirstOnTheLeft) {
    for (InterfaceLanguage language : {InterfaceLanguage::english, InterfaceLanguage::arabic}) {
        SCOPED_TRACE(int(language));
        ViewFixture v;
        InterfaceLocalization::shared().select(language, {});
        AccountFixture::settle();
        QTabBar* bar = v.view->tabBar();
        ASSERT_EQ(bar->count(), 2);
        const QRect account = bar->tabRect(indexOfTag(bar, 0));
        const QRect models = bar->tabRect(indexOfTag(bar, 1));
        if (language == InterfaceLanguage::arabic) {
            EXPECT_LT(models.x(), account.x());
        } else {
            EXPECT_LT(account.x(), models.x());
        }
        EXPECT_EQ(bar->tabData(bar->currentIndex()).toInt(), 0);
    }
}

TEST(AccountView, TheBusyRowFollowsTheTableAndTheModel) {
    using Row = AccountView::BusyRow;
    const QString download = QStringLiteral("ui.8d12fc0d4eb26021");
    const QString cancel = QStringLiteral("ui.2cd0f3be8738a86c");
    EXPECT_EQ(AccountView::busyRow(true, true, false, 1), Row{});
    EXPECT_EQ(AccountView::busyRow(true, true, false, 0), (Row{true, download}));
    EXPECT_EQ(AccountView::busyRow(true, false, true, 0), (Row{true, cancel}));
    EXPECT_EQ(AccountView::busyRow(true, false, true, 1), (Row{true, cancel}));
    EXPECT_EQ(AccountView::busyRow(true, false, false, 1), (Row{true, std::nullopt}));
    EXPECT_EQ(AccountView::busyRow(false, false, false, 0), Row{});

    // A running download, on each tab.
    ViewFixture v(1);
    v.harness.installer->holdNext();
    v.model->prepareModels();
    ASSERT_TRUE(spinUntil([&] { return v.harness.installer->holding(); }));
    AccountFixture::settle();
    EXPECT_FALSE(v.view->busyRowWidget()->isVisible());
    v.view->selectTab(0);
    AccountFixture::settle();
    EXPECT_TRUE(v.view->busyRowWidget()->isVisible());
    EXPECT_EQ(keyOf(v.view->cancelButton()), download);
    EXPECT_TRUE(v.view->cancelButton()->isVisible());
    v.view->cancelButton()->click();
    v.settled();
    EXPECT_FALSE(v.model->downloading());
    EXPECT_EQ(v.model->message(), keyText("ui.067361a055fb1792"));

    // Any other operation: the row without a cancel button.
    v.harness.server.hold("/VuriroDove/login", 1);
    v.model->login(v.harness.input(), QString::fromLatin1(CommerceModelHarness::password));
    ASSERT_TRUE(spinUntil([&] { return v.harness.server.held("/VuriroDove/login") == 1; }));
    AccountFixture::settle();
    EXPECT_TRUE(v.view->busyRowWidget()->isVisible());
    EXPECT_FALSE(v.view->cancelButton()->isVisible());
    EXPECT_EQ(v.view->findChild<QLabel*>(QStringLiteral("account.busy.operation"))->text(),
              keyText("ui.9e27d3fb2bfb4146"));
    v.harness.server.release("/VuriroDove/login");
    v.settled();
}

TEST(AccountView, TheBannerShowsTheErrorOverTheMessage) {
    // The preview samples: a signed-in account with its message, then an error naming models and a path.
    ViewFixture v(0, {.enabled = false, .arguments = {QStringLiteral("VintraOffline"), QStringLiteral("--ui-smoke-test")}});
    EXPECT_FALSE(v.view->banner()->isVisible());
    v.model->installUIPreview();
    AccountFixture::settle();
    EXPECT_TRUE(v.view->banner()->isVisible());
    EXPECT_FALSE(v.view->banner()->showsError());
    EXPECT_EQ(v.view->banner()->label()->icon()->property("symbol").toString(), "checkmark.circle");
    v.model->installPrivacyUIPreview();
    AccountFixture::settle();
    ASSERT_TRUE(v.model->message());
    ASSERT_TRUE(v.model->error());
    EXPECT_TRUE(v.view->banner()->showsError());
    EXPECT_EQ(v.view->banner()->label()->icon()->property("symbol").toString(), "exclamationmark.circle");
    const QString shown = v.view->banner()->label()->text()->text();
    EXPECT_EQ(shown, L10n::display(ModelDisplayPrivacy::userFacing(*v.model->error())));
    EXPECT_FALSE(shown.contains(QStringLiteral("/models")));
    EXPECT_FALSE(shown.contains(QStringLiteral("m_private")));
    v.model->clearAccountFormFeedback();
    AccountFixture::settle();
    EXPECT_FALSE(v.view->banner()->isVisible());
}

TEST(AccountView, CopyingTheAccountIdReadsItBack) {
    ViewFixture v;
    v.harness.signIn();
    AccountFixture::settle();
    AccountIdentityCard* card = v.view->identity();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->userName()->text(), QString::fromLatin1(CommerceModelHarness::email));
    EXPECT_EQ(card->accountId()->property("textArguments").toStringList(),
              QStringList{QString::fromLatin1(CommerceModelHarness::uid)});
    ASSERT_TRUE(card->copyButton()->isEnabled());
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    card->copyButton()->click();
    AccountFixture::settle();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(CommerceModelHarness::uid));
    EXPECT_TRUE(v.view->copySucceeded());
    QMessageBox* result = v.alert();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(keyOf(result), "ui.324408ed6a3add8e");
    EXPECT_EQ(SheetPresenter::topmostOf(v.view.get()), result);
    v.press(result, "account.copy.ok");
    EXPECT_EQ(v.alert(), nullptr);

    // The service client refuses a sign-in whose record has no ID, so no account without one reaches the
    // card.
    ViewFixture blank;
    blank.harness.server.addUser({"", "blank@example.org",
                                  CommerceCrypto::passwordDigest(QStringLiteral("secret12")).toStdString(), "B"});
    blank.model->login(AccountInput{QStringLiteral("blank@example.org")}, QStringLiteral("secret12"));
    blank.settled();
    EXPECT_FALSE(blank.model->account());
    EXPECT_EQ(blank.view->identity(), nullptr);
}

TEST(AccountView, SignOutAsksFirstAndOnlyTheConfirmationSignsOut) {
    ViewFixture v;
    v.harness.signIn();
    AccountFixture::settle();
    v.view->identity()->signOutButton()->click();
    AccountFixture::settle();
    QMessageBox* ask = v.alert();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(keyOf(ask), "ui.db139b4f724b47ea");
    v.press(ask, "account.signOut.cancel");
    EXPECT_TRUE(v.model->account());
    EXPECT_EQ(v.harness.server.calls("/VuriroDove/logout"), 0);
    v.view->identity()->signOutButton()->click();
    AccountFixture::settle();
    v.press(v.alert(), "account.signOut.confirm");
    EXPECT_FALSE(v.model->account());
    EXPECT_EQ(v.harness.server.calls("/VuriroDove/logout"), 1);
    AccountFixture::settle();
    EXPECT_EQ(v.view->identity(), nullptr);
    ASSERT_NE(v.view->form(), nullptr);
    EXPECT_TRUE(v.view->form()->isVisible());
    EXPECT_TRUE(v.view->banner()->isVisible());
    EXPECT_EQ(v.view->banner()->label()->text()->text(), keyText("ui.b71a775ae044e6ae"));
}

TEST(AccountView, TheChangePasswordAndSignOutButtonsWaitForARunningOperation) {
    ViewFixture v;
    v.harness.signIn();
    AccountFixture::settle();
    v.harness.installer->holdNext();
    v.model->prepareModels();
    AccountFixture::settle();
    EXPECT_FALSE(v.view->identity()->changePasswordButton()->isEnabled());
    EXPECT_FALSE(v.view->identity()->signOutButton()->isEnabled());
    v.model->cancel();
    v.settled();
    v.view->identity()->changePasswordButton()->click();
    AccountFixture::settle();
    ChangePasswordForm* form = v.view->changePasswordForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(SheetPresenter::topmostOf(v.view.get()), form);
    // Closing the form writes the flag back.
    form->closeButton()->click();
    AccountFixture::settle();
    EXPECT_FALSE(v.model->showChangePassword());
    EXPECT_EQ(v.view->changePasswordForm(), nullptr);
}

TEST(AccountView, BelowSixteenGibibytesTheNoticeShowsOnBothTabs) {
    ViewFixture v;
    EXPECT_FALSE(v.view->memoryNotice()->isVisible());
    v.harness.memory = (1ULL << 34) - 1;
    v.open(0);
    EXPECT_TRUE(v.view->memoryNotice()->isVisible());
    v.view->selectTab(1);
    AccountFixture::settle();
    EXPECT_TRUE(v.view->memoryNotice()->isVisible());
    EXPECT_FALSE(v.view->downloadCard()->actionButton()->isEnabled());
}

TEST(AccountView, EscapeAsksThePresenterToClose) {
    ViewFixture v;
    QSignalSpy closing(v.view.get(), &AccountView::closeRequested);
    QTest::keyClick(v.view.get(), Qt::Key_Escape);
    EXPECT_EQ(closing.count(), 1);
}

// The main window's presenter builds the account window over its service model, and the chain of sheets
// reaches the verification sheet's slider.
struct PresentedWindow : RootViewFixture {
    PresentedWindow() {
        harness.disabledServiceModel = true;
        Library library;
        library.lectures.push_back(lectureNamed(QStringLiteral("Week 1")));
        library.selectedID = library.lectures.front().id;
        showWith(library);
    }
};

TEST(AccountView, ThePresenterShowsItAndTheChainReachesTheSlider) {
    PresentedWindow w;
    w.model->setAccountTab(0);
    w.model->setShowAccount(true);
    RootViewFixture::settle();
    auto* view = qobject_cast<AccountView*>(w.view->sheets()->openSheet());
    ASSERT_NE(view, nullptr);
    w.harness.serviceModel->installVerificationUIPreview(AccountFormMode::register_, true);
    RootViewFixture::settle();
    QWidget* top = SheetPresenter::topmostOf(w.view->window());
    ASSERT_NE(qobject_cast<AccountVerificationSheet*>(top), nullptr);
    auto* slider = dynamic_cast<ReleaseVerificationSlider::CompletionSlider*>(
        top->findChild<QSlider*>(QStringLiteral("account.captcha.slider")));
    ASSERT_NE(slider, nullptr);
    // The preview model closes the sheet on a release, with its preview message.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(150, 12));
    RootViewFixture::settle();
    EXPECT_FALSE(w.harness.serviceModel->slideChallenge());
    EXPECT_EQ(SheetPresenter::topmostOf(w.view->window()), view);
    EXPECT_EQ(w.harness.serviceModel->message(), L10n::t(QStringLiteral("ui.d9e171b231b4cf8b")));
}

// End to end against the stand-in.

TEST(AccountViewEndToEnd, SignInShowsTheAccountAndSignOutReturnsToTheFormWithItsBanner) {
    ViewFixture v;
    NativeAccountForm* form = v.view->form();
    ASSERT_NE(form, nullptr);
    v.type(form->emailEntry(), QString::fromLatin1(CommerceModelHarness::email));
    v.type(form->passwordField()->entry(), QString::fromLatin1(CommerceModelHarness::password));
    form->submitButton()->click();
    v.settled();
    ASSERT_NE(v.view->identity(), nullptr);
    EXPECT_EQ(v.view->identity()->userName()->text(), QString::fromLatin1(CommerceModelHarness::email));
    EXPECT_EQ(v.view->identity()->accountId()->property("textArguments").toStringList(),
              QStringList{QString::fromLatin1(CommerceModelHarness::uid)});
    v.view->identity()->signOutButton()->click();
    AccountFixture::settle();
    v.press(v.alert(), "account.signOut.confirm");
    AccountFixture::settle();
    ASSERT_NE(v.view->form(), nullptr);
    EXPECT_EQ(v.view->banner()->label()->text()->text(), keyText("ui.b71a775ae044e6ae"));
}

TEST(AccountViewEndToEnd, RegistrationAsksForTheCodeThroughThePuzzle) {
    ViewFixture v;
    v.alignServiceClockToViews();
    NativeAccountForm* form = v.view->form();
    v.view->form()->findChild<QPushButton*>(QStringLiteral("account.mode.switch"))->click();
    AccountFixture::settle();
    ASSERT_EQ(v.model->accountMode(), AccountFormMode::register_);
    v.type(form->emailEntry(), v.newcomer.userName);

    // A wrong offset: the verdict, a new picture, the slider back at 0.
    form->codeButton()->click();
    v.settled();
    AccountVerificationSheet* sheet = form->verification()->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(SheetPresenter::topmostOf(v.view.get()), sheet);
    const QUuid first = v.model->slideChallenge()->id;
    v.harness.server.script(kCodePath, ScriptedReply::envelope(1225));
    QTest::mouseClick(sheet->slider(), Qt::LeftButton, {}, QPoint(40, 12));
    v.settled();
    ASSERT_EQ(form->verification()->sheet(), sheet);
    EXPECT_NE(v.model->slideChallenge()->id, first);
    EXPECT_EQ(sheet->feedback()->text(), keyText("captcha.failed"));
    EXPECT_EQ(sheet->slider()->value(), 0);

    // The accepted offset: the sheet closes, the message and a 60 s countdown.
    QTest::mouseClick(sheet->slider(), Qt::LeftButton, {}, QPoint(150, 12));
    v.settled();
    EXPECT_EQ(form->verification()->sheet(), nullptr);
    EXPECT_FALSE(v.model->slideChallenge());
    EXPECT_EQ(v.model->message(), keyText("ui.bcc5b28685b5496d"));
    EXPECT_EQ(v.view->banner()->label()->text()->text(), keyText("ui.bcc5b28685b5496d"));
    EXPECT_EQ(keyOf(form->codeButton()), "ui.7514387f47bf5465");
    EXPECT_EQ(form->codeButton()->property("textArguments").toStringList(), QStringList{QStringLiteral("60")});
    EXPECT_EQ(v.harness.server.requests(kCodePath).back().json["code"], 120);
}

}  // namespace
