// ctest-label: ui
// The account views' short-lived feedback on the hand-driven clock, and the scoped error alerts, over the
// real service model.
#include "App/Account/AccountFeedback.h"
#include "App/Sheets/SheetPresenter.h"

#include <QTest>

#include <gtest/gtest.h>

#include "AccountTestSupport.h"

namespace {

struct FeedbackFixture : AccountFixture {
    FeedbackFixture() {
        view.resize(200, 100);
        view.show();
        settle();
    }
    QWidget view;
};

TEST(TransientFeedback, AnErrorGoesFiveSecondsAfterItsLastChange) {
    FeedbackFixture f;
    TransientAccountFeedback feedback(f.model, false, f.clock, &f.view);
    f.raiseFormError();
    ASSERT_TRUE(f.model->error());
    ASSERT_TRUE(f.model->accountErrorAlert());
    f.clock.advance(4.9);
    EXPECT_TRUE(f.model->error());
    f.clock.advance(0.1);
    EXPECT_FALSE(f.model->error());
    EXPECT_FALSE(f.model->accountErrorAlert());
    EXPECT_FALSE(feedback.armed());

    // A second error three seconds in lasts five seconds of its own; so does the same text raised again.
    for (const QString& second : {QStringLiteral("not an address"), QString()}) {
        SCOPED_TRACE(second.toStdString());
        f.raiseFormError();
        f.clock.advance(3);
        f.raiseFormError(second);
        ASSERT_TRUE(f.model->error());
        f.clock.advance(4.9);
        EXPECT_TRUE(f.model->error());
        f.clock.advance(0.1);
        EXPECT_FALSE(f.model->error());
    }
}

TEST(TransientFeedback, EachViewClearsOnlyWhatItShows) {
    FeedbackFixture f;
    ASSERT_TRUE(f.openChallenge());
    f.refuseAnswer();
    ASSERT_EQ(f.model->verificationError(), keyText("captcha.failed"));
    ASSERT_FALSE(f.model->error());
    {
        // The form's timer never arms on a verification error alone.
        TransientAccountFeedback form(f.model, false, f.clock, &f.view);
        EXPECT_FALSE(form.armed());
        f.clock.advance(10);
        EXPECT_TRUE(f.model->verificationError());
    }
    {
        TransientAccountFeedback sheet(f.model, true, f.clock, &f.view);
        f.clock.advance(5);
        EXPECT_FALSE(f.model->verificationError());
    }
    f.model->clearVerification();
    f.raiseMessage();
    ASSERT_TRUE(f.model->message());
    {
        // The sheet's timer never arms on a message alone.
        TransientAccountFeedback sheet(f.model, true, f.clock, &f.view);
        f.clock.advance(10);
        EXPECT_TRUE(f.model->message());
    }
}

TEST(TransientFeedback, LeavingTheScreenClearsNothing) {
    FeedbackFixture f;
    TransientAccountFeedback feedback(f.model, false, f.clock, &f.view);
    f.raiseFormError();
    f.clock.advance(3);
    f.view.hide();
    f.clock.advance(10);
    EXPECT_TRUE(f.model->error());
    // Back on screen, the five seconds start again.
    f.view.show();
    f.clock.advance(4.9);
    EXPECT_TRUE(f.model->error());
    f.clock.advance(0.1);
    EXPECT_FALSE(f.model->error());
}

TEST(ErrorAlert, OnlyTheScopesOwnerShowsItAndDismissingLeavesAnotherScopesAlert) {
    FeedbackFixture f;
    QDialog accountWindow;
    QDialog sheetWindow;
    accountWindow.show();
    sheetWindow.show();
    AccountErrorAlertPresenter account(f.model, AccountAlertScope::account, &accountWindow);
    AccountErrorAlertPresenter verification(f.model, AccountAlertScope::verification, &sheetWindow);
    f.raiseFormError();
    AccountFixture::settle();
    QMessageBox* box = shownAlert(&accountWindow);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(shownAlert(&sheetWindow), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), keyText("auth.emailRequired"));
    EXPECT_EQ(SheetPresenter::topmostOf(&accountWindow), box);

    // Escape dismisses the alert of this scope.
    QTest::keyClick(box, Qt::Key_Escape);
    AccountFixture::settle();
    EXPECT_FALSE(f.model->accountErrorAlert());
    EXPECT_EQ(shownAlert(&accountWindow), nullptr);
    EXPECT_EQ(SheetPresenter::topmostOf(&accountWindow), &accountWindow);

    // The model dismissing another scope leaves this one; the button dismisses it.
    f.raiseFormError();
    AccountFixture::settle();
    f.model->dismissAccountError(AccountAlertScope::verification);
    EXPECT_TRUE(f.model->accountErrorAlert());
    box = shownAlert(&accountWindow);
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>(QStringLiteral("account.error.ok"))->click();
    AccountFixture::settle();
    EXPECT_FALSE(f.model->accountErrorAlert());
}

TEST(ErrorAlert, TheMessageIsRedactedAndFollowsTheInterfaceLanguage) {
    // A service failure whose text names a model and a path.
    AccountFixture f;
    f.harness.installer->prepareFailure = std::make_exception_ptr(
        CommerceError::message(QStringLiteral("Whisper-large-v3 failed at /models/qwen2.5/weights.gguf")));
    QDialog window;
    window.show();
    AccountErrorAlertPresenter alert(f.model, AccountAlertScope::account, &window);
    f.model->prepareModels();
    f.settled();
    QMessageBox* box = shownAlert(&window);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->text().contains(QStringLiteral("qwen"), Qt::CaseInsensitive));
    EXPECT_FALSE(box->text().contains(QStringLiteral("/models")));
    EXPECT_EQ(box->text(), L10n::display(ModelDisplayPrivacy::userFacing(*f.model->error())));
    box->findChild<QPushButton*>(QStringLiteral("account.error.ok"))->click();

    // A catalogue text raised in English reads in the language chosen afterwards.
    f.raiseFormError();
    AccountFixture::settle();
    InterfaceLocalization::shared().select(InterfaceLanguage::german, {QStringLiteral("de")});
    AccountFixture::settle();
    box = shownAlert(&window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), L10n::render(QStringLiteral("auth.emailRequired"), {}, InterfaceLanguage::german));
}

}  // namespace
