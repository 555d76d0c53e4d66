// ctest-label: ui
// The sign-in, registration and reset form over the real service model against the stand-in: fields per
// mode, Return, the code countdown, one operation per submit, the e-mail change and the mode switch, and
// the Arabic alignment.
#include "App/Account/AccountVerificationSheet.h"
#include "App/Account/NativeAccountForm.h"
#include "App/Account/PasswordVisibilityField.h"
#include "App/Account/VerificationSheetHost.h"
#include "App/Sheets/SheetPresenter.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "AccountTestSupport.h"

namespace {

struct FormFixture : AccountFixture {
    FormFixture() {
        window.resize(700, 640);
        form = new NativeAccountForm(model, clock, &window);
        form->resize(650, 600);
        window.show();
        settle();
    }
    void type(QLineEdit* entry, const QString& text) {
        entry->setFocus();
        entry->selectAll();
        QTest::keyClicks(entry, text);
    }
    QWidget window;
    NativeAccountForm* form;
};

TEST(AccountForm, EachModeShowsItsFieldsAndTexts) {
    FormFixture f;
    struct Case {
        AccountFormMode mode;
        bool confirmation;
        bool code;
        const char* title;
        const char* button;
    };
    const Case cases[] = {
        {AccountFormMode::login, false, false, "ui.d1e9ccaf2eef3dea", "ui.1e2df9c3075ae9e4"},
        {AccountFormMode::register_, false, true, "ui.9ff26db030a612e1", "ui.f48d12cf530a7ffa"},
        {AccountFormMode::reset, true, true, "ui.06eb15b75f0110f9", "ui.d70928debc2e80cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        f.model->changeAccountForm(c.mode);
        AccountFixture::settle();
        EXPECT_TRUE(f.form->emailEntry()->isVisible());
        EXPECT_TRUE(f.form->passwordField()->isVisible());
        EXPECT_EQ(f.form->confirmationField()->isVisible(), c.confirmation);
        EXPECT_EQ(f.form->codeEntry()->isVisible(), c.code);
        EXPECT_EQ(keyOf(f.form->findChild<QLabel*>(QStringLiteral("account.form.title"))), c.title);
        EXPECT_EQ(keyOf(f.form->submitButton()), c.button);
        EXPECT_EQ(f.form->findChild<QPushButton*>(QStringLiteral("account.mode.reset"))->isVisible(),
                  c.mode == AccountFormMode::login);
    }
}

TEST(AccountForm, ReturnSubmitsOnlyFromThePasswordEntries) {
    FormFixture f;
    f.type(f.form->emailEntry(), QString::fromLatin1(CommerceModelHarness::email));
    QTest::keyClick(f.form->emailEntry(), Qt::Key_Return);
    EXPECT_FALSE(f.model->busy());
    EXPECT_FALSE(f.model->error());
    f.type(f.form->passwordField()->entry(), QString::fromLatin1(CommerceModelHarness::password));
    QTest::keyClick(f.form->passwordField()->entry(), Qt::Key_Return);
    EXPECT_TRUE(f.model->busy());
    f.settled();
    ASSERT_TRUE(f.model->account());
    EXPECT_EQ(f.model->account()->uid, CommerceModelHarness::uid);

    // In the code entry of the registration, Return does nothing either.
    FormFixture g;
    g.model->changeAccountForm(AccountFormMode::register_);
    AccountFixture::settle();
    g.type(g.form->codeEntry(), QStringLiteral("123456"));
    QTest::keyClick(g.form->codeEntry(), Qt::Key_Return);
    EXPECT_FALSE(g.model->busy());
    EXPECT_FALSE(g.model->error());
}

TEST(AccountForm, TheCodeButtonCountsDownFromTheRoundedUpWait) {
    FormFixture f;
    f.model->changeAccountForm(AccountFormMode::register_);
    AccountFixture::settle();
    EXPECT_EQ(keyOf(f.form->codeButton()), "ui.3b91d186d44ec881");
    EXPECT_TRUE(f.form->codeButton()->isEnabled());
    // A code sent 17.7 s before the views' now: 42.3 s of the 60 s wait are left.
    f.harness.clock->setWallMs(static_cast<std::int64_t>(f.clock.now().unixSeconds() * 1000.0) - 17700);
    f.type(f.form->emailEntry(), f.newcomer.userName);
    f.form->codeButton()->click();
    f.settled();
    ASSERT_TRUE(f.model->slideChallenge());
    f.model->sendVerification(f.newcomer, 100);
    f.settled();
    ASSERT_FALSE(f.model->slideChallenge());
    EXPECT_EQ(keyOf(f.form->codeButton()), "ui.7514387f47bf5465");
    EXPECT_EQ(f.form->codeButton()->property("textArguments").toStringList(), QStringList{QStringLiteral("43")});
    EXPECT_FALSE(f.form->codeButton()->isEnabled());
    f.clock.advance(1);
    EXPECT_EQ(f.form->codeButton()->property("textArguments").toStringList(), QStringList{QStringLiteral("42")});
    f.clock.advance(41);
    EXPECT_EQ(f.form->codeButton()->property("textArguments").toStringList(), QStringList{QStringLiteral("1")});
    f.clock.advance(1);
    EXPECT_EQ(keyOf(f.form->codeButton()), "ui.3b91d186d44ec881");
    EXPECT_TRUE(f.form->codeButton()->isEnabled());
}

TEST(AccountForm, ADoubleSubmitSendsOneOperationAndRegistrationPassesNoConfirmation) {
    FormFixture f;
    f.type(f.form->emailEntry(), QString::fromLatin1(CommerceModelHarness::email));
    f.type(f.form->passwordField()->entry(), QString::fromLatin1(CommerceModelHarness::password));
    f.form->submitButton()->click();
    f.form->submit();
    f.form->submitButton()->click();
    f.settled();
    EXPECT_EQ(f.harness.server.calls("/VuriroDove/login"), 1);

    // Registration: a confirmation would fail the model's reset checks; there is none, so the code check runs.
    FormFixture g;
    g.model->changeAccountForm(AccountFormMode::register_);
    AccountFixture::settle();
    g.type(g.form->emailEntry(), g.newcomer.userName);
    g.type(g.form->passwordField()->entry(), QStringLiteral("fresh-pass"));
    g.type(g.form->codeEntry(), QString::fromLatin1(FakeCommerceServer::verificationCode));
    g.form->submitButton()->click();
    g.settled();
    EXPECT_EQ(g.harness.server.calls("/VuriroDove/checkVerifyCode"), 1);
}

TEST(AccountForm, ChangingTheAddressEmptiesTheCodeAndClosesTheSheet) {
    FormFixture f;
    f.model->changeAccountForm(AccountFormMode::register_);
    AccountFixture::settle();
    f.type(f.form->emailEntry(), f.newcomer.userName);
    f.type(f.form->codeEntry(), QStringLiteral("123456"));
    f.form->codeButton()->click();
    f.settled();
    ASSERT_TRUE(f.model->slideChallenge());
    AccountVerificationSheet* sheet = f.form->verification()->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(SheetPresenter::topmostOf(&f.window), sheet);

    f.form->emailEntry()->setFocus();
    f.form->emailEntry()->end(false);
    QTest::keyClick(f.form->emailEntry(), Qt::Key_Backspace);
    AccountFixture::settle();
    EXPECT_EQ(f.form->codeEntry()->text(), "");
    EXPECT_FALSE(f.model->slideChallenge());
    EXPECT_EQ(f.form->verification()->sheet(), nullptr);
    EXPECT_EQ(SheetPresenter::topmostOf(&f.window), &f.window);
}

TEST(AccountForm, EscapeOnTheSheetClearsTheVerification) {
    FormFixture f;
    f.model->changeAccountForm(AccountFormMode::register_);
    AccountFixture::settle();
    f.type(f.form->emailEntry(), f.newcomer.userName);
    f.form->codeButton()->click();
    f.settled();
    AccountVerificationSheet* sheet = f.form->verification()->sheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet, Qt::Key_Escape);
    AccountFixture::settle();
    EXPECT_FALSE(f.model->slideChallenge());
    EXPECT_EQ(f.form->verification()->sheet(), nullptr);
}

TEST(AccountForm, AModeSwitchKeepsTheAddressAndEmptiesTheRestHidden) {
    FormFixture f;
    f.model->changeAccountForm(AccountFormMode::register_);
    AccountFixture::settle();
    f.type(f.form->emailEntry(), f.newcomer.userName);
    f.type(f.form->passwordField()->entry(), QStringLiteral("typed pass"));
    EXPECT_EQ(f.form->passwordField()->text(), "typedpass");
    f.form->passwordField()->setRevealed(true);
    f.type(f.form->codeEntry(), QStringLiteral("123456"));
    f.form->findChild<QPushButton*>(QStringLiteral("account.mode.switch"))->click();
    AccountFixture::settle();
    EXPECT_EQ(f.model->accountMode(), AccountFormMode::login);
    f.form->findChild<QPushButton*>(QStringLiteral("account.mode.switch"))->click();
    AccountFixture::settle();
    EXPECT_EQ(f.model->accountMode(), AccountFormMode::register_);
    EXPECT_EQ(f.form->emailEntry()->text(), f.newcomer.userName);
    EXPECT_EQ(f.form->input().userName, f.newcomer.userName);
    EXPECT_EQ(f.form->passwordField()->text(), "");
    EXPECT_EQ(f.form->codeEntry()->text(), "");
    EXPECT_FALSE(f.form->passwordField()->revealed());
    // An empty password is what the model checks: the typed one is gone from the form too.
    f.form->submit();
    EXPECT_EQ(f.model->error(), keyText("auth.passwordRequired"));
}

TEST(AccountForm, UnderArabicTheEntriesAlignToTheRight) {
    FormFixture f;
    EXPECT_TRUE(f.form->emailEntry()->alignment().testFlag(Qt::AlignLeft));
    InterfaceLocalization::shared().select(InterfaceLanguage::arabic, {QStringLiteral("ar")});
    AccountFixture::settle();
    for (QLineEdit* entry : {f.form->emailEntry(), f.form->passwordField()->entry(), f.form->codeEntry()}) {
        EXPECT_TRUE(entry->alignment().testFlag(Qt::AlignRight)) << entry->objectName().toStdString();
        EXPECT_TRUE(entry->alignment().testFlag(Qt::AlignAbsolute));
    }
}

}  // namespace
