// ctest-label: account
// The service model's account operations against the TLS stand-in: sign-in and sign-out, the slide
// challenge and the mailed code with its cool-down, registration and reset, the password change and the
// invalidation of a rejected session.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "CommerceModelHarness.h"

namespace {

const std::string codePath = "/VuriroDove/getVerifyCode";
const std::string challengePath = "/VuriroDove/slideVerify";

class CommerceAccountTest : public testing::Test {
  protected:
    CommerceModel& model() { return *h.model; }
    // Opens the verification sheet (for the form's purpose unless one is given).
    void openChallenge(const AccountInput& input, std::optional<AccountPurpose> purpose = std::nullopt) {
        model().beginVerification(input, purpose);
        ASSERT_TRUE(h.settled());
        ASSERT_TRUE(model().slideChallenge()) << (model().error() ? model().error()->toStdString() : "");
    }

    CommerceModelHarness h;
    const AccountInput newcomer{QStringLiteral("new@example.org")};
};

TEST_F(CommerceAccountTest, AccountChangedFiresOncePerSignInAndSignOut) {
    h.make();
    QSignalSpy changes(&model(), &CommercePort::accountChanged);
    h.signIn();
    ASSERT_TRUE(model().account());
    EXPECT_EQ(model().account()->uid, h.uid);
    EXPECT_EQ(changes.count(), 1);
    model().logout();
    h.settled();
    EXPECT_FALSE(model().account());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(model().message(), keyText("ui.b71a775ae044e6ae"));
    EXPECT_EQ(h.installer->calls, QStringList{QStringLiteral("cleanupRuntime")});
}

TEST_F(CommerceAccountTest, InvalidInputIsPresentedAtOnceInTheFormsScope) {
    h.make();
    model().login(h.input(), QStringLiteral(" "));
    EXPECT_FALSE(model().busy());
    ASSERT_TRUE(model().accountErrorAlert());
    EXPECT_EQ(model().accountErrorAlert()->scope, AccountAlertScope::account);
    EXPECT_EQ(model().error(), keyText("auth.passwordRequired"));

    model().changeAccountForm(AccountFormMode::reset);
    EXPECT_FALSE(model().accountErrorAlert());
    model().submitAccount(h.input(), QStringLiteral("fresh pass"), QStringLiteral("123456"), QStringLiteral("fresh pasS"));
    EXPECT_EQ(model().error(), keyText("ui.9daceebc80d04e8c"));
    model().submitAccount(h.input(), QStringLiteral("fresh pass"), QStringLiteral("123456"), std::nullopt);
    EXPECT_EQ(model().error(), keyText("auth.confirmPasswordRequired"));

    model().changeAccountForm(AccountFormMode::register_);
    model().submitAccount(newcomer, QStringLiteral("fresh pass"), QStringLiteral("12345"), QStringLiteral("ignored"));
    EXPECT_EQ(model().error(), CommerceError::message(keyText("ui.f313528afca97b39")).errorDescription());
    EXPECT_EQ(h.server.calls("/VuriroDove/checkVerifyCode"), 0);
}

TEST_F(CommerceAccountTest, SendingWithoutAChallengeDoesNothingAlsoInPreviewModes) {
    h.make();
    model().sendVerification(newcomer, 10);
    EXPECT_FALSE(model().busy());
    CommerceModelHarness preview;
    preview.make({.enabled = false, .arguments = {QStringLiteral("VintraOffline"), QStringLiteral("--ui-smoke-test")}});
    preview.model->sendVerification(newcomer, 10);
    EXPECT_FALSE(preview.model->message());
    preview.model->installVerificationUIPreview(AccountFormMode::register_, true);
    ASSERT_TRUE(preview.model->slideChallenge());
    preview.model->sendVerification(newcomer, 10);
    EXPECT_FALSE(preview.model->slideChallenge());
    EXPECT_EQ(preview.model->message(), keyText("ui.d9e171b231b4cf8b"));
    EXPECT_EQ(h.server.calls(codePath), 0);
}

TEST_F(CommerceAccountTest, ASuccessfulCodeRequestClosesTheSheetAndStartsTheCoolDown) {
    h.make();
    model().changeAccountForm(AccountFormMode::register_);
    openChallenge(newcomer);
    const QDateTime requested = QDateTime::fromMSecsSinceEpoch(h.clock->now().wallMs, Qt::UTC);
    model().sendVerification(newcomer, 12.5);
    h.settled();
    EXPECT_FALSE(model().slideChallenge());
    EXPECT_EQ(model().message(), keyText("ui.bcc5b28685b5496d"));
    EXPECT_EQ(model().codeAvailableAt(), requested.addSecs(60));
    EXPECT_EQ(h.server.requests(codePath)[0].json["code"], 12.5);
}

TEST_F(CommerceAccountTest, AWrongAnswerStaysInTheSheetWithAFreshChallengeAndNoAlert) {
    h.make();
    openChallenge(newcomer);
    const QUuid first = model().slideChallenge()->id;
    h.server.script(codePath, ScriptedReply::envelope(1225));
    const QDateTime requested = QDateTime::fromMSecsSinceEpoch(h.clock->now().wallMs, Qt::UTC);
    model().sendVerification(newcomer, 40);
    h.settled();
    ASSERT_TRUE(model().slideChallenge());
    EXPECT_NE(model().slideChallenge()->id, first);
    EXPECT_EQ(model().verificationError(), keyText("captcha.failed"));
    EXPECT_FALSE(model().accountErrorAlert());
    EXPECT_EQ(model().codeAvailableAt(), requested);  // no earlier success, so no cool-down

    h.server.script(codePath, ScriptedReply::envelope(1240));
    model().sendVerification(newcomer, 40);
    h.settled();
    EXPECT_EQ(model().verificationError(), keyText("captcha.expired"));
    EXPECT_FALSE(model().accountErrorAlert());
}

TEST_F(CommerceAccountTest, ANetworkFailureKeepsTheChallengeAndRaisesTheSheetsAlert) {
    h.make();
    openChallenge(newcomer);
    const QUuid shown = model().slideChallenge()->id;
    ScriptedReply cut = ScriptedReply::envelope(0);
    cut.closeMidBody = true;
    h.server.script(codePath, cut);
    model().sendVerification(newcomer, 40);
    h.settled();
    ASSERT_TRUE(model().slideChallenge());
    EXPECT_EQ(model().slideChallenge()->id, shown);
    ASSERT_TRUE(model().accountErrorAlert());
    EXPECT_EQ(model().accountErrorAlert()->scope, AccountAlertScope::verification);
    EXPECT_EQ(model().error(), CommerceError::connectionLost().errorDescription());
}

TEST_F(CommerceAccountTest, WhenNoFreshChallengeComesTheOldOneAndItsErrorStay) {
    h.make();
    openChallenge(newcomer);
    const QUuid shown = model().slideChallenge()->id;
    h.server.script(codePath, ScriptedReply::envelope(1225));
    h.server.script(challengePath, ScriptedReply::json({{"code", 500}}, 500));
    model().sendVerification(newcomer, 40);
    h.settled();
    ASSERT_TRUE(model().slideChallenge());
    EXPECT_EQ(model().slideChallenge()->id, shown);
    EXPECT_EQ(model().verificationError(), keyText("captcha.failed"));
    EXPECT_FALSE(model().accountErrorAlert());
}

TEST_F(CommerceAccountTest, ClosingTheSheetWhileTheFreshChallengeLoadsEndsAsCancelled) {
    h.make();
    openChallenge(newcomer);
    h.server.script(codePath, ScriptedReply::envelope(1225));
    h.server.hold(challengePath, 1);
    model().sendVerification(newcomer, 40);
    ASSERT_TRUE(spinUntil([&] { return h.server.held(challengePath) == 1; }));
    model().clearVerification();
    h.server.release(challengePath);
    h.settled();
    EXPECT_FALSE(model().slideChallenge());
    EXPECT_EQ(model().message(), keyText("ui.83f4727f2b4672a6"));
    EXPECT_FALSE(model().accountErrorAlert());
}

TEST_F(CommerceAccountTest, RegistrationAndResetReturnToSignInWithTheirOwnTexts) {
    h.make();
    model().changeAccountForm(AccountFormMode::register_);
    openChallenge(newcomer);
    model().sendVerification(newcomer, 20);
    h.settled();
    model().submitAccount(newcomer, QStringLiteral("new pass 1"), QString::fromLatin1(FakeCommerceServer::verificationCode),
                          QStringLiteral("anything"));
    h.settled();
    EXPECT_EQ(model().accountMode(), AccountFormMode::login);
    EXPECT_FALSE(model().account());
    EXPECT_EQ(model().message(), keyText("ui.235a6362fd33e80c"));
    ASSERT_TRUE(h.server.user("new@example.org"));
    EXPECT_EQ(h.server.user("new@example.org")->passwordDigest,
              CommerceCrypto::passwordDigest(QStringLiteral("newpass1")).toStdString());

    h.clock->advanceMs(61000);  // past the cool-down of the first code
    model().changeAccountForm(AccountFormMode::reset);
    openChallenge(h.input());
    model().sendVerification(h.input(), 20);
    h.settled();
    model().submitAccount(h.input(), QStringLiteral("changed 1"), QString::fromLatin1(FakeCommerceServer::verificationCode),
                          QStringLiteral("changed1"));
    h.settled();
    EXPECT_EQ(model().accountMode(), AccountFormMode::login);
    EXPECT_EQ(model().message(), keyText("ui.869f5bad7e0e2dee"));
    EXPECT_EQ(h.server.user(h.email)->passwordDigest, CommerceCrypto::passwordDigest(QStringLiteral("changed1")).toStdString());
}

TEST_F(CommerceAccountTest, APasswordChangeWaitsForItsConfirmationAndThenSignsOut) {
    h.make();
    h.signIn();
    model().openChangePassword();
    EXPECT_TRUE(model().showChangePassword());
    openChallenge(h.input(), AccountPurpose::changePassword);  // the form asks for a code first
    model().sendVerification(h.input(), 20, AccountPurpose::changePassword);
    h.settled();
    EXPECT_FALSE(model().accountErrorAlert());
    model().changePassword(QString::fromLatin1(h.password), QStringLiteral("another1"), QStringLiteral("another1"),
                           QString::fromLatin1(FakeCommerceServer::verificationCode));
    h.settled();
    EXPECT_TRUE(model().passwordChangeSucceeded());
    const int changes = h.server.calls("/VuriroDove/password");
    EXPECT_EQ(changes, 1);
    model().changePassword(QStringLiteral("another1"), QStringLiteral("third123"), QStringLiteral("third123"),
                           QString::fromLatin1(FakeCommerceServer::verificationCode));
    EXPECT_FALSE(model().busy());
    EXPECT_EQ(h.server.calls("/VuriroDove/password"), 1);

    h.installer->holdNext();
    model().prepareModels();
    ASSERT_TRUE(model().busy());
    model().confirmPasswordChange();
    EXPECT_TRUE(model().showChangePassword());
    model().cancel();
    h.settled();

    model().confirmPasswordChange();
    EXPECT_FALSE(model().showChangePassword());
    EXPECT_FALSE(model().passwordChangeSucceeded());
    h.settled();
    EXPECT_FALSE(model().account());
    EXPECT_EQ(model().accountMode(), AccountFormMode::login);
}

TEST_F(CommerceAccountTest, ASignOutThatTheVaultRefusesStillSignsOutAndShowsTheFailure) {
    h.make();
    h.signIn();
    h.vault->failNext(MemoryVault::Call::remove, CommerceError::message(keyText("ui.72405dc02fc1a63a")));
    model().logout();
    EXPECT_FALSE(model().account());  // cleared before the service is told
    h.settled();
    EXPECT_FALSE(model().account());
    EXPECT_EQ(model().error(), keyText("ui.72405dc02fc1a63a"));
    EXPECT_FALSE(model().accountErrorAlert());  // sign-out has no alert scope
}

TEST_F(CommerceAccountTest, ARejectedSessionIsInvalidated) {
    h.make();
    h.signIn();
    model().prepareModels();
    h.settled();
    ASSERT_TRUE(model().modelsReady());
    h.server.invalidateAccessTokens();
    h.server.setTokenLogin(TokenLogin::code4002);
    model().run(QStringLiteral("signed-in request"), AccountAlertScope::account,
                [](CommerceService& service, Cancel cancel) -> QCoro::Task<> {
                    auto asking = service.authorized(QStringLiteral("/VuriroDove/password"), JSONObject(), false, true, cancel);
                    co_await asking;
                });
    h.settled();
    EXPECT_FALSE(model().account());
    EXPECT_FALSE(model().modelsReady());
    EXPECT_FALSE(h.vault->item(QStringLiteral("account")));
    EXPECT_EQ(model().error(), CommerceError::authenticationRequired().errorDescription());
    EXPECT_EQ(h.installer->calls.count(QStringLiteral("cleanupRuntime")), 1);

    CommerceModelHarness bare;
    bare.make({.configured = false, .installer = false});
    finish(bare.model->invalidateSession());
    EXPECT_FALSE(bare.model->account());
}

}  // namespace
