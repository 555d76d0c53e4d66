// ctest-label: ui
// The change-password sheet over the real service model against the stand-in: fresh fields on each
// showing, the lock while the change runs, the success alert that signs out, and the shared countdown.
#include "App/Account/AccountVerificationSheet.h"
#include "App/Account/ChangePasswordForm.h"
#include "App/Account/NativeAccountForm.h"
#include "App/Account/PasswordVisibilityField.h"
#include "App/Account/VerificationSheetHost.h"
#include "App/Sheets/SheetPresenter.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "AccountTestSupport.h"

namespace {

const std::string kPasswordPath = "/VuriroDove/password";

struct PasswordFixture : AccountFixture {
    PasswordFixture() {
        harness.signIn();
        model->openChangePassword();
        form = std::make_unique<ChangePasswordForm>(model, clock);
        form->show();
        settle();
    }
    void type(QLineEdit* entry, const QString& text) {
        entry->setFocus();
        entry->selectAll();
        QTest::keyClicks(entry, text);
    }
    // A code mailed for the password change, through the form's code button and the puzzle sheet.
    void requestCode() {
        form->codeButton()->click();
        settled();
        ASSERT_NE(form->verification()->sheet(), nullptr);
        QTest::mouseClick(form->verification()->sheet()->slider(), Qt::LeftButton, {}, QPoint(150, 12));
        settled();
        ASSERT_FALSE(model->slideChallenge());
    }
    void fill(const QString& code) {
        type(form->oldPasswordField()->entry(), QString::fromLatin1(CommerceModelHarness::password));
        type(form->newPasswordField()->entry(), QStringLiteral("renewed12"));
        type(form->confirmationField()->entry(), QStringLiteral("renewed12"));
        type(form->codeEntry(), code);
    }
    std::unique_ptr<ChangePasswordForm> form;
};

TEST(ChangePasswordForm, ShowsTheAccountAndStartsEmptyEachTimeItIsShown) {
    PasswordFixture p;
    EXPECT_EQ(p.form->width(), 500);
    EXPECT_EQ(p.form->findChild<QLabel*>(QStringLiteral("password.change.email"))->text(),
              QString::fromLatin1(CommerceModelHarness::email));
    p.fill(QStringLiteral("123456"));
    EXPECT_FALSE(p.form->oldPasswordField()->text().isEmpty());
    p.form->hide();
    p.form->show();
    AccountFixture::settle();
    for (PasswordVisibilityField* field :
         {p.form->oldPasswordField(), p.form->newPasswordField(), p.form->confirmationField()})
        EXPECT_EQ(field->text(), "");
    EXPECT_EQ(p.form->codeEntry()->text(), "");
}

TEST(ChangePasswordForm, EscapeAndCloseAreRefusedWhileTheChangeRuns) {
    PasswordFixture p;
    QSignalSpy closing(p.form.get(), &ChangePasswordForm::closeRequested);
    p.requestCode();
    p.fill(QString::fromLatin1(FakeCommerceServer::verificationCode));
    p.harness.server.hold(kPasswordPath, 1);
    p.form->submitButton()->click();
    ASSERT_TRUE(spinUntil([&] { return p.harness.server.held(kPasswordPath) == 1; }));
    AccountFixture::settle();
    EXPECT_TRUE(p.form->locked());
    EXPECT_FALSE(p.form->closeButton()->isEnabled());
    EXPECT_EQ(p.form->submitButton()->text(), keyText("ui.5b1908435334eb35"));
    QTest::keyClick(p.form.get(), Qt::Key_Escape);
    p.form->close();
    EXPECT_TRUE(p.form->isVisible());
    EXPECT_EQ(closing.count(), 0);
    p.harness.server.release(kPasswordPath);
    p.settled();
    // Succeeded: still locked until the alert is confirmed.
    EXPECT_TRUE(p.model->passwordChangeSucceeded());
    QTest::keyClick(p.form.get(), Qt::Key_Escape);
    EXPECT_EQ(closing.count(), 0);
}

TEST(ChangePasswordForm, SuccessEmptiesLocksAlertsAndReturnSignsOutIntoTheSignInForm) {
    PasswordFixture p;
    p.model->changeAccountForm(AccountFormMode::register_);
    p.requestCode();
    p.fill(QString::fromLatin1(FakeCommerceServer::verificationCode));
    QTest::keyClick(p.form->confirmationField()->entry(), Qt::Key_Return);
    p.settled();
    ASSERT_TRUE(p.model->passwordChangeSucceeded()) << (p.model->error() ? p.model->error()->toStdString() : "");
    EXPECT_TRUE(p.form->locked());
    EXPECT_EQ(p.form->oldPasswordField()->text(), "");
    EXPECT_EQ(p.form->newPasswordField()->text(), "");
    EXPECT_EQ(p.form->codeEntry()->text(), "");
    QMessageBox* alert = p.form->successAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(keyOf(alert), "ui.c5299b8223227447");
    EXPECT_EQ(SheetPresenter::topmostOf(p.form.get()), alert);
    QTest::keyClick(alert, Qt::Key_Return);
    p.settled();
    EXPECT_FALSE(p.model->account());
    EXPECT_FALSE(p.model->showChangePassword());
    EXPECT_EQ(p.model->accountMode(), AccountFormMode::login);
    EXPECT_EQ(p.harness.server.calls("/VuriroDove/logout"), 1);
}

TEST(ChangePasswordForm, ItsCountdownAndTheAccountFormsFollowOneMoment) {
    PasswordFixture p;
    p.alignServiceClockToViews();
    p.requestCode();
    QWidget window;
    NativeAccountForm form(p.model, p.clock, &window);
    p.model->changeAccountForm(AccountFormMode::register_);
    window.show();
    AccountFixture::settle();
    for (double step : {0.0, 10.0, 49.5}) {
        p.clock.advance(step);
        EXPECT_EQ(keyOf(p.form->codeButton()), keyOf(form.codeButton()));
        EXPECT_EQ(p.form->codeButton()->property("textArguments"), form.codeButton()->property("textArguments"));
        EXPECT_EQ(p.form->codeButton()->isEnabled(), form.codeButton()->isEnabled());
    }
    EXPECT_EQ(p.form->codeButton()->property("textArguments").toStringList(), QStringList{QStringLiteral("1")});
    p.clock.advance(0.5);
    EXPECT_EQ(keyOf(p.form->codeButton()), "ui.3b91d186d44ec881");
    EXPECT_EQ(keyOf(form.codeButton()), "ui.3b91d186d44ec881");
}

}  // namespace
