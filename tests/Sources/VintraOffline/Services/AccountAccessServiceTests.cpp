// ctest-label: account
// The account form rules and the verification flow (slide challenge, mailed code, registration, reset)
// against the TLS stand-in, on a hand-driven clock.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "Services/AccountAccessService.h"
#include "Services/ServiceThread.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/FakeServiceClock.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

CommerceError keyed(const char* key) {
    return CommerceError::message(text(key));
}

template <typename T>
CommerceError failureOf(QCoro::Task<T> task) {
    try {
        finish(std::move(task));
    } catch (const CommerceError& error) {
        return error;
    }
    ADD_FAILURE() << "no CommerceError";
    return CommerceError::cancelled();
}

template <typename Call>
CommerceError thrownBy(Call call) {
    try {
        call();
    } catch (const CommerceError& error) {
        return error;
    }
    ADD_FAILURE() << "nothing thrown";
    return CommerceError::cancelled();
}

std::string dataUrl(const char* type, const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return std::string("data:image/") + type + ";base64," + bytes.toBase64().toStdString();
}

ScriptedReply challengeWith(const std::string& background) {
    QImage piece(60, 60, QImage::Format_ARGB32);
    piece.fill(Qt::green);
    return ScriptedReply::envelope(0, {{"sessionId", "s-1"},
                                       {"yheight", "34.5"},
                                       {"originalImage", background},
                                       {"slidingImage", dataUrl("png", piece, "PNG")}});
}

const AccountInput ada{QStringLiteral("  Ada@Example.org ")};

TEST(AccountInputTest, AddressesAreTrimmedKeepTheirCaseAndFollowTheRules) {
    const AccountInput::Identity identity = ada.identity();
    EXPECT_EQ(identity.name, "Ada@Example.org");
    EXPECT_EQ(*identity.fields.value(QStringLiteral("userName")), JSONValue("Ada@Example.org"));
    EXPECT_EQ(*identity.fields.value(QStringLiteral("type")), JSONValue("Email_V1"));
    EXPECT_EQ(thrownBy([] { AccountInput{QStringLiteral("  ")}.identity(); }), keyed("auth.emailRequired"));
    for (const char* address : {"a..b@example.org", ".a@example.org", "a.@example.org", "a@example", "a@b@example.org",
                                "a@-example.org", "a@example-.org", "a@example.o2g", "a@example.c",
                                "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.org"}) {
        EXPECT_EQ(thrownBy([&] { AccountInput{QString::fromLatin1(address)}.identity(); }), keyed("ui.ae5208cbe75dddaa"))
            << address;
    }
    EXPECT_NO_THROW(AccountInput{QStringLiteral("a@example.xn--p1ai")}.identity());
    EXPECT_NO_THROW(AccountInput{QString(64, u'a') + QStringLiteral("@example.org")}.identity());
}

TEST(AccountInputTest, PasswordsLoseTheirWhiteSpaceAndCodesAreSixDigits) {
    const JSONObject fields = ada.passwordFields(QStringLiteral(" se cr\tet "), false);
    EXPECT_EQ(*fields.value(QStringLiteral("password")), JSONValue(CommerceCrypto::passwordDigest("secret")));
    EXPECT_EQ(*fields.value(QStringLiteral("loginType")), JSONValue("Email"));
    EXPECT_EQ(thrownBy([] { AccountInput::checkedPassword(QStringLiteral("ab cde"), "auth.passwordRequired"); }),
              keyed("ui.7ca4892874cc99f6"));
    EXPECT_EQ(thrownBy([] { AccountInput::checkedPassword(QStringLiteral("   "), "auth.passwordRequired"); }),
              keyed("auth.passwordRequired"));
    EXPECT_EQ(AccountInput::verificationCode(QStringLiteral(" 123456\n")), "123456");
    for (const char* code : {"12345", "1234567", "12345\xef\xbc\x96", "12 456"})
        EXPECT_EQ(thrownBy([&] { AccountInput::verificationCode(QString::fromUtf8(code)); }), keyed("ui.f313528afca97b39"));
    EXPECT_EQ(thrownBy([] { AccountInput::verificationCode(QString()); }), keyed("auth.codeRequired"));
}

TEST(AccountInputTest, PasswordChangesCheckInOrder) {
    auto change = [](const char* old, const char* fresh, const char* confirmation) {
        return thrownBy([&] {
            ada.passwordChangeFields(QString::fromLatin1(old), QString::fromLatin1(fresh), QString::fromLatin1(confirmation));
        });
    };
    EXPECT_EQ(change("", "newpass", "newpass"), keyed("auth.oldPasswordRequired"));
    EXPECT_EQ(change("oldpass", "", "newpass"), keyed("auth.newPasswordRequired"));
    EXPECT_EQ(change("oldpass", "newpass", ""), keyed("auth.confirmPasswordRequired"));
    EXPECT_EQ(change("oldpass", "newpass", "newpas2"), keyed("ui.a2ba2545a60ea024"));
    EXPECT_EQ(change("oldpass", "old pass", "oldpass"), keyed("ui.4dc669f415ef02d4"));
    const JSONObject fields = ada.passwordChangeFields(QStringLiteral("oldpass"), QStringLiteral("new pass"),
                                                       QStringLiteral("newpass"));
    EXPECT_EQ(*fields.value(QStringLiteral("newPassword")), JSONValue(CommerceCrypto::passwordDigest("newpass")));
}

class AccountAccessServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        commerceTestApplication();
        server.addUser({"500", "Ada@Example.org", CommerceCrypto::passwordDigest("secret1").toStdString(), "Ada"});
    }

    SlideChallenge begin(AccountPurpose purpose = AccountPurpose::reset) {
        return finish(access.begin(ada, purpose, nullptr));
    }
    void send(double offset = 120, AccountPurpose purpose = AccountPurpose::reset) {
        finish(access.send(ada, purpose, offset, nullptr));
    }

    FakeCommerceServer server;
    std::shared_ptr<FakeServiceClock> clock = std::make_shared<FakeServiceClock>();
    ServiceThread thread{"account-access-test"};
    AccountAccessService access{CommerceHTTP(testServiceConfiguration(server.origin()), testTransport()), clock,
                                thread.context()};
};

TEST_F(AccountAccessServiceTest, BeginChecksTheUserAndReturnsTheChallengePictures) {
    const SlideChallenge challenge = begin();
    EXPECT_FALSE(challenge.id.isNull());
    EXPECT_TRUE(QImage::fromData(challenge.background).size() == QSize(300, 140));
    EXPECT_EQ(challenge.y, 34);
    const auto check = server.requests("/VuriroDove/userExist");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].json["userName"], "Ada@Example.org");
    EXPECT_EQ(check[0].json["id"], std::to_string(clock->now().wallMs));

    EXPECT_EQ(failureOf(access.begin(ada, AccountPurpose::register_, nullptr)), keyed("ui.f05dabd45f5faa48"));
    EXPECT_EQ(failureOf(access.begin(AccountInput{"new@example.org"}, AccountPurpose::reset, nullptr)),
              keyed("ui.bc449224723ed5ff"));
    server.script("/VuriroDove/userExist", ScriptedReply::envelope(0, {{"existed", 1}}));
    EXPECT_EQ(failureOf(access.begin(ada, AccountPurpose::reset, nullptr)), CommerceError::invalidResponse());
}

TEST_F(AccountAccessServiceTest, PicturesOfAnotherTypeOrTooLargeAreRefusedAndTheStepEnds) {
    QImage wide(2001, 10, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QImage small(30, 30, QImage::Format_RGB32);
    small.fill(Qt::white);
    for (const std::string& background : {dataUrl("gif", small, "PNG"), dataUrl("png", wide, "PNG"),
                                         dataUrl("png", small, "BMP"), std::string("data:image/png;base64,AAA*"),
                                         std::string("data:image/png;base64,iVBORw0KGgo=")}) {
        server.script("/VuriroDove/slideVerify", challengeWith(background));
        EXPECT_EQ(failureOf(access.begin(ada, AccountPurpose::reset, nullptr)), CommerceError::invalidResponse());
    }
    server.script("/VuriroDove/slideVerify", challengeWith(dataUrl("jpeg", small, "JPEG")));
    EXPECT_EQ(begin().y, 34.5);
    server.script("/VuriroDove/slideVerify", challengeWith(dataUrl("webp", small, "WEBP")));
    EXPECT_EQ(QImage::fromData(begin().background).size(), QSize(30, 30));
}

TEST_F(AccountAccessServiceTest, ASecondStepWhileOneWaitsIsRefusedAndTheFirstGoesOn) {
    server.hold("/VuriroDove/slideVerify", 1);
    Running<SlideChallenge> first(access.begin(ada, AccountPurpose::reset, nullptr));
    ASSERT_TRUE(spinUntil([&] { return server.held("/VuriroDove/slideVerify") == 1; }));
    EXPECT_EQ(failureOf(access.begin(ada, AccountPurpose::reset, nullptr)), keyed("ui.e7fabd0714f86e27"));
    EXPECT_EQ(failureOf(access.verifyCode(ada, "246810", nullptr)), keyed("ui.e7fabd0714f86e27"));
    server.release("/VuriroDove/slideVerify");
    EXPECT_EQ(first.result().y, 34);
}

TEST_F(AccountAccessServiceTest, TheAnswerUsesUpTheChallengeAndStartsTheCoolDown) {
    begin();
    send(240);
    const auto sent = server.requests("/VuriroDove/getVerifyCode");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json["code"], 240);
    EXPECT_EQ(sent[0].json["sessionId"], "slide-1");
    EXPECT_EQ(sent[0].json["countryCode"], "");
    EXPECT_EQ(finish(access.secondsUntilNextCode()), 60);

    EXPECT_EQ(failureOf(access.begin(ada, AccountPurpose::reset, nullptr)), keyed("ui.f9032902096e32f9"));
    EXPECT_EQ(failureOf(access.send(ada, AccountPurpose::reset, 10, nullptr)), keyed("ui.f9032902096e32f9"));
    finish(access.verifyCode(ada, FakeCommerceServer::verificationCode, nullptr));
    clock->advanceMs(59001);
    EXPECT_EQ(finish(access.secondsUntilNextCode()), 1);
    clock->advanceMs(999);
    EXPECT_EQ(finish(access.secondsUntilNextCode()), 0);
    begin();
    EXPECT_EQ(failureOf(access.send(ada, AccountPurpose::reset, 240.01, nullptr)), keyed("ui.efba5f90d469b8da"));
    EXPECT_EQ(failureOf(access.send(ada, AccountPurpose::reset, 100, nullptr)), keyed("ui.efba5f90d469b8da"));
}

TEST_F(AccountAccessServiceTest, AnAnswerAfterExpiryOrALanguageChangeOrReset) {
    begin();
    clock->advanceMs(300000);
    EXPECT_EQ(failureOf(access.send(ada, AccountPurpose::reset, 10, nullptr)), keyed("ui.efba5f90d469b8da"));
    begin();
    clock->advanceMs(299999);
    send(10);
    clock->advanceMs(60000);

    begin();
    InterfaceLocalization::shared().select(InterfaceLanguage::french, {});
    EXPECT_EQ(failureOf(access.send(ada, AccountPurpose::reset, 10, nullptr)), keyed("ui.efba5f90d469b8da"));
    InterfaceLocalization::shared().select(InterfaceLanguage::english, {});
    begin();
    EXPECT_EQ(failureOf(access.send(ada, AccountPurpose::register_, 10, nullptr)), keyed("ui.efba5f90d469b8da"));
    begin();
    finish(access.reset());
    EXPECT_EQ(failureOf(access.send(ada, AccountPurpose::reset, 10, nullptr)), keyed("ui.efba5f90d469b8da"));
}

TEST_F(AccountAccessServiceTest, ARefusedAnswerStartsNoCoolDown) {
    begin();
    server.script("/VuriroDove/getVerifyCode", ScriptedReply::envelope(1225));
    EXPECT_EQ(failureOf(access.send(ada, AccountPurpose::reset, 10, nullptr)).serviceCode(), 1225);
    EXPECT_EQ(finish(access.secondsUntilNextCode()), 0);
    begin();
}

TEST_F(AccountAccessServiceTest, RegistrationAndResetCompleteWithTheMailedCode) {
    const AccountInput newcomer{QStringLiteral("new@example.org")};
    finish(access.begin(newcomer, AccountPurpose::register_, nullptr));
    finish(access.send(newcomer, AccountPurpose::register_, 50, nullptr));
    EXPECT_EQ(failureOf(access.submit(newcomer, AccountPurpose::register_, "pass word", "111111", nullptr)),
              keyed("ui.faaa10a21a992f7d"));
    finish(access.submit(newcomer, AccountPurpose::register_, "pass word", FakeCommerceServer::verificationCode, nullptr));
    ASSERT_TRUE(server.user("new@example.org"));
    EXPECT_EQ(server.user("new@example.org")->passwordDigest, CommerceCrypto::passwordDigest("password").toStdString());
    const auto registration = server.requests("/VuriroDove/login").back().json;
    EXPECT_EQ(registration["loginType"], "Email_V1");
    EXPECT_EQ(registration["userAgent"], "web VintraOffline Desktop");
    EXPECT_EQ(registration["position"], "");

    clock->advanceMs(60000);
    begin();
    send();
    finish(access.submit(ada, AccountPurpose::reset, "fresh pass", FakeCommerceServer::verificationCode, nullptr));
    EXPECT_EQ(server.user("Ada@Example.org")->passwordDigest, CommerceCrypto::passwordDigest("freshpass").toStdString());
    EXPECT_EQ(server.requests("/VuriroDove/resetPassword").back().json["type"], "email");
    EXPECT_EQ(failureOf(access.submit(ada, AccountPurpose::changePassword, "fresh pass", "246810", nullptr)),
              CommerceError::invalidResponse());
}

TEST_F(AccountAccessServiceTest, CodeVerdictsAndRegistrationNumbers) {
    server.script("/VuriroDove/checkVerifyCode", ScriptedReply::envelope(0, {{"isValid", 1}}));
    EXPECT_EQ(failureOf(access.verifyCode(ada, "246810", nullptr)), keyed("ui.faaa10a21a992f7d"));
    server.script("/VuriroDove/checkVerifyCode", ScriptedReply::envelope(0, {{"isValid", "N"}, {"failureReason", "expired"}}));
    EXPECT_EQ(failureOf(access.verifyCode(ada, "246810", nullptr)), keyed("ui.372e3726a45f34bf"));

    const AccountInput newcomer{QStringLiteral("new@example.org")};
    for (auto [uid, accepted] : {std::pair<nlohmann::json, bool>{"0123", false}, {123, true}}) {
        server.script("/VuriroDove/checkVerifyCode", ScriptedReply::envelope(0, {{"isValid", "Y"}}));
        server.script("/VuriroDove/login", ScriptedReply::envelope(0, {{"uid", uid}}));
        auto submitting = access.submit(newcomer, AccountPurpose::register_, "password", "246810", nullptr);
        if (accepted)
            EXPECT_NO_THROW(finish(std::move(submitting)));
        else
            EXPECT_EQ(failureOf(std::move(submitting)), keyed("ui.e06225b6a330c45e"));
    }
}

TEST_F(AccountAccessServiceTest, AStepSupersededWhileItWaitsEndsAsCancelled) {
    server.hold("/VuriroDove/userExist", 1);
    Running<SlideChallenge> first(access.begin(ada, AccountPurpose::reset, nullptr));
    ASSERT_TRUE(spinUntil([&] { return server.held("/VuriroDove/userExist") == 1; }));
    finish(access.reset());
    server.release("/VuriroDove/userExist");
    EXPECT_THROW(first.result(), OperationCancelled);
    begin();
}

}  // namespace
