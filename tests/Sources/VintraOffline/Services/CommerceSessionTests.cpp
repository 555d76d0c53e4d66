// ctest-label: account
// The service client's session against the TLS stand-in: the stored session and its generations, the
// token sign-in and the signed-in request with its retry, password sign-in, restore, sign-out and the
// password change.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryFile>

#include <unistd.h>

#include "commerce/CommerceServiceHarness.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

template <typename T>
CommerceError failureOf(QCoro::Task<T> task) {
    try {
        finish(std::move(task));
    } catch (const CommerceError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not a CommerceError: " << other.what();
        return CommerceError::cancelled();
    }
    ADD_FAILURE() << "no failure";
    return CommerceError::cancelled();
}

template <typename T>
CommerceError failureOf(Running<T>& running) {
    try {
        running.result();
    } catch (const CommerceError& error) {
        return error;
    }
    ADD_FAILURE() << "no failure";
    return CommerceError::cancelled();
}

const std::string loginPath = "/VuriroDove/login";

int tokenSignIns(const FakeCommerceServer& server) {
    int count = 0;
    for (const RecordedRequest& request : server.requests(loginPath))
        if (request.json.value("loginType", "") == "Phone") ++count;
    return count;
}

class CommerceSessionTest : public testing::Test {
  protected:
    CommerceServiceHarness h;
    CommerceService& service() { return *h.service; }
    QUuid generation() { return h.snapshot().generation; }
    // Makes `session` current through the store, as a restore or sign-in would.
    void adopt(const AccountSession& session) { finish(service().saveSession(session, generation(), nullptr)); }
};

// --- stored session and generations -----------------------------------------------------------------

TEST_F(CommerceSessionTest, SavingForAnOldEpochThrowsStaleAndLeavesTheVaultUntouched) {
    const QUuid old = generation();
    finish(service().cancelBrowserLogin());
    EXPECT_EQ(failureOf(service().saveSession(h.issuedSession(), old, nullptr)), CommerceError::staleSession());
    EXPECT_EQ(h.vault->calls(MemoryVault::Call::write), 0);
    EXPECT_FALSE(h.snapshot().account);
}

TEST_F(CommerceSessionTest, ASignOutWhileTheVaultWritesLeavesNeitherSessionNorItem) {
    h.vault->holdWrites();
    Running<AccountIdentity> signingIn(service().login(AccountInput{QString::fromLatin1(h.email)},
                                                       QString::fromLatin1(h.password), nullptr));
    ASSERT_TRUE(spinUntil([&] { return h.vault->parkedWrites() == 1; }));
    Running<void> signingOut(service().logout());
    h.vault->releaseWrites();
    signingOut.result();
    EXPECT_EQ(failureOf(signingIn), CommerceError::staleSession());
    EXPECT_FALSE(h.stored());
    EXPECT_FALSE(h.snapshot().account);
}

TEST_F(CommerceSessionTest, AnOvertakenSaveTakesBackOnlyItsOwnValue) {
    h.vault->holdWrites();
    Running<AccountIdentity> signingIn(service().login(AccountInput{QString::fromLatin1(h.email)},
                                                       QString::fromLatin1(h.password), nullptr));
    ASSERT_TRUE(spinUntil([&] { return h.vault->parkedWrites() == 1; }));
    finish(service().cancelBrowserLogin());              // a new generation while nobody is signed in
    h.vault->put(QStringLiteral("account"), "newer");    // and someone else's value meanwhile
    h.vault->releaseWrites();
    EXPECT_EQ(failureOf(signingIn), CommerceError::staleSession());
    EXPECT_EQ(h.stored(), QByteArray("newer"));
    EXPECT_FALSE(h.snapshot().account);
}

TEST_F(CommerceSessionTest, ASessionWithoutLoginTokenIsStoredWithoutTheMemberAndRestoresSo) {
    adopt(h.issuedSession(0, false));
    const nlohmann::json stored = nlohmann::json::parse(h.stored()->toStdString());
    EXPECT_FALSE(stored.contains("loginToken"));
    EXPECT_TRUE(stored["savedAt"].is_number());
    EXPECT_EQ(stored["identity"]["uid"], h.uid);

    CommerceServiceHarness fresh;
    fresh.vault->put(QStringLiteral("account"), *h.stored());
    const auto identity = finish(fresh.service->restore(nullptr));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->uid, h.uid);
    EXPECT_FALSE(fresh.storedSession()->loginToken);
    EXPECT_EQ(tokenSignIns(fresh.server), 0);
}

TEST_F(CommerceSessionTest, LoginFieldsCarryTheTimeAsDecimalText) {
    const JSONObject first = service().loginFields();
    const JSONObject second = service().loginFields();
    EXPECT_EQ(first, second);
    const JSONValue* id = first.value(QStringLiteral("id"));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->kind(), JSONValue::Kind::string);
    EXPECT_EQ(*id->text(), QString::number(h.clock->now().wallMs));
    EXPECT_EQ(*first.value(QStringLiteral("position")), JSONValue(""));
    EXPECT_EQ(*first.value(QStringLiteral("userAgent")), JSONValue("web VintraOffline Desktop"));
    EXPECT_EQ(*first.value(QStringLiteral("uiLang")), JSONValue(L10n::serviceLanguage()));
}

// --- token sign-in and signed-in requests --------------------------------------------------------------

TEST_F(CommerceSessionTest, TwoRejectedRequestsShareOneTokenSignInAndRepeatOnceWithTheNewToken) {
    const AccountSession session = h.issuedSession();
    adopt(session);
    const std::string path = "/test/signed";
    for (int i = 0; i < 2; ++i) h.server.script(path, ScriptedReply::json({{"code", 401}}, 401));
    for (int i = 0; i < 2; ++i) h.server.script(path, ScriptedReply::envelope(0, {{"n", i}}));
    h.server.hold(loginPath, 1);
    Running<JSONValue> first(service().authorized(QString::fromStdString(path), JSONObject(), false, true, nullptr));
    Running<JSONValue> second(service().authorized(QString::fromStdString(path), JSONObject(), false, true, nullptr));
    ASSERT_TRUE(spinUntil([&] { return h.server.held(loginPath) == 1 && h.server.calls(path) == 2; }));
    h.server.release(loginPath);
    first.result();
    second.result();
    EXPECT_EQ(tokenSignIns(h.server), 1);
    const auto requests = h.server.requests(path);
    ASSERT_EQ(requests.size(), 4u);
    const std::string renewed = h.storedSession()->accessToken.toStdString();
    EXPECT_NE(renewed, session.accessToken.toStdString());
    EXPECT_EQ(requests[0].header("access_token"), session.accessToken.toStdString());
    EXPECT_EQ(requests[2].header("access_token"), renewed);
    EXPECT_EQ(requests[3].header("access_token"), renewed);
}

TEST_F(CommerceSessionTest, RefreshingForAReplacedOrMissingLoginTokenSendsNothing) {
    adopt(h.issuedSession());
    finish(service().refreshAccess(generation(), QStringLiteral("an-older-token"), nullptr));
    EXPECT_EQ(h.server.totalCalls(), 0);

    adopt(h.issuedSession(0, false));
    finish(service().refreshAccess(generation(), std::nullopt, nullptr));
    EXPECT_EQ(h.server.totalCalls(), 0);
    const QString current = h.storedSession()->accessToken;
    EXPECT_EQ(failureOf(service().refreshAccess(generation(), current, nullptr)),
              CommerceError::authenticationRequired());
    EXPECT_EQ(h.server.totalCalls(), 0);
    EXPECT_TRUE(h.snapshot().account);
    EXPECT_TRUE(h.stored());
}

TEST_F(CommerceSessionTest, RefusedTokenSignInsSignOutAndOthersKeepTheSession) {
    struct Case {
        const char* name;
        TokenLogin behaviour;
        bool rejected;
        CommerceError error;
    };
    const Case cases[] = {
        {"code 4002", TokenLogin::code4002, true, CommerceError::authenticationRequired()},
        {"HTTP 401", TokenLogin::http401, true, CommerceError::authenticationRequired()},
        {"HTTP 403", TokenLogin::http403, true, CommerceError::authenticationRequired()},
        {"another uid", TokenLogin::otherUid, true, CommerceError::authenticationRequired()},
        {"code 503", TokenLogin::code503, false, CommerceError::service(503, text("ui.16b072e53490542d"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommerceServiceHarness local;
        const AccountSession session = local.issuedSession();
        finish(local.service->saveSession(session, local.snapshot().generation, nullptr));
        local.server.setTokenLogin(c.behaviour);
        EXPECT_EQ(failureOf(local.service->refreshAccess(local.snapshot().generation, session.accessToken, nullptr)),
                  c.error);
        EXPECT_EQ(local.snapshot().account.has_value(), !c.rejected);
        EXPECT_EQ(local.stored().has_value(), !c.rejected);
    }
    adopt(h.issuedSession());
    h.server.script(loginPath, ScriptedReply::raw("[1, 2]"));
    EXPECT_EQ(failureOf(service().refreshAccess(generation(), std::nullopt, nullptr)), CommerceError::invalidResponse());
    EXPECT_TRUE(h.snapshot().account);
    EXPECT_TRUE(h.stored());
}

TEST_F(CommerceSessionTest, ATokenSignInWithoutLoginTokenKeepsThePreviousOne) {
    const AccountSession session = h.issuedSession();
    adopt(session);
    h.server.setTokenLogin(TokenLogin::omitLoginToken);
    finish(service().refreshAccess(generation(), std::nullopt, nullptr));
    const AccountSession renewed = *h.storedSession();
    EXPECT_NE(renewed.accessToken, session.accessToken);
    EXPECT_EQ(renewed.loginToken, session.loginToken);
}

TEST_F(CommerceSessionTest, SignedInRequestsAddTheSessionUidAndReadTheEnvelopeAsAsked) {
    adopt(h.issuedSession());
    const std::string path = "/test/licensed";
    h.server.script(std::string(FakeCommerceServer::pathPrefix) + path, ScriptedReply::envelope(0, "ok"));
    const JSONObject body{{QStringLiteral("uid"), "1"}, {QStringLiteral("other"), 2}};
    EXPECT_EQ(finish(service().authorized(QString::fromStdString(path), body, true, true, nullptr)), JSONValue("ok"));
    const auto sent = h.server.requests(std::string(FakeCommerceServer::pathPrefix) + path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json["uid"], h.uid);
    EXPECT_EQ(sent[0].json["other"], 2);

    const std::string plain = "/test/array";
    h.server.script(plain, ScriptedReply::raw("[1, 2]"));
    h.server.script(plain, ScriptedReply::raw("[1, 2]"));
    const JSONValue array = finish(service().authorized(QString::fromStdString(plain), std::nullopt, false, false, nullptr));
    EXPECT_EQ(array, JSONValue(JSONArray{JSONValue(1), JSONValue(2)}));
    EXPECT_EQ(h.server.requests(plain)[0].method, "GET");
    EXPECT_EQ(failureOf(service().authorized(QString::fromStdString(plain), std::nullopt, false, true, nullptr)),
              CommerceError::invalidResponse());
}

TEST_F(CommerceSessionTest, ASecond401AfterTheRetryIsThrownWithoutAThirdAttempt) {
    adopt(h.issuedSession());
    const std::string path = "/test/refused";
    for (int i = 0; i < 3; ++i) h.server.script(path, ScriptedReply::json({{"code", 401}}, 401));
    EXPECT_EQ(failureOf(service().authorized(QString::fromStdString(path), JSONObject(), false, true, nullptr)),
              CommerceError::service(401, text("ui.ec5a662d51129fe1")));
    EXPECT_EQ(h.server.calls(path), 2);
    EXPECT_EQ(tokenSignIns(h.server), 1);
    EXPECT_TRUE(h.snapshot().account);
}

TEST_F(CommerceSessionTest, WithoutASessionSignedInRequestsNeedAuthentication) {
    EXPECT_EQ(failureOf(service().authorized(QStringLiteral("/test/x"), JSONObject(), false, true, nullptr)),
              CommerceError::authenticationRequired());
    EXPECT_EQ(h.server.totalCalls(), 0);
}

// --- sign-in, restore, sign-out, password change ----------------------------------------------------------

TEST_F(CommerceSessionTest, PasswordSignInSendsTheDigestWithTheSignInFieldsAndStoresTheSession) {
    const AccountIdentity identity = finish(
        service().login(AccountInput{QStringLiteral("  ada@example.org ")}, QStringLiteral(" secr et12 "), nullptr));
    EXPECT_EQ(identity.uid, h.uid);
    const auto sent = h.server.requests(loginPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json["loginType"], "Email");
    EXPECT_EQ(sent[0].json["userName"], h.email);
    // Inner white space is removed too: "secr et12" is the password "secret12".
    EXPECT_EQ(sent[0].json["password"], CommerceCrypto::passwordDigest(QString::fromLatin1(h.password)).toStdString());
    EXPECT_EQ(sent[0].json["userAgent"], "web VintraOffline Desktop");
    EXPECT_TRUE(sent[0].json["id"].is_string());
    EXPECT_EQ(sent[0].body.find(h.password), std::string::npos);
    EXPECT_FALSE(sent[0].hasHeader("access_token"));
    EXPECT_EQ(h.storedSession()->identity, identity);

    EXPECT_EQ(failureOf(service().login(AccountInput{QString::fromLatin1(h.email)}, QString::fromLatin1(h.password), nullptr)),
              CommerceError::message(text("ui.c332958f21d2b27d")));
    EXPECT_EQ(h.server.calls(loginPath), 1);
}

TEST_F(CommerceSessionTest, InvalidInputOrARefusedSignInStoresNothing) {
    EXPECT_EQ(failureOf(service().login(AccountInput{QString::fromLatin1(h.email)}, QStringLiteral("   "), nullptr)),
              CommerceError::message(text("auth.passwordRequired")));
    EXPECT_EQ(h.server.totalCalls(), 0);
    const CommerceError refused =
        failureOf(service().login(AccountInput{QString::fromLatin1(h.email)}, QStringLiteral("wrong-password"), nullptr));
    EXPECT_EQ(refused.which(), CommerceError::Case::service);
    EXPECT_EQ(refused.serviceCode(), 2001);
    EXPECT_FALSE(h.stored());
    EXPECT_FALSE(h.snapshot().account);
}

TEST_F(CommerceSessionTest, ASignInAnsweredAfterItWasAbandonedStoresNothing) {
    h.server.hold(loginPath, 1);
    Running<AccountIdentity> signingIn(service().login(AccountInput{QString::fromLatin1(h.email)},
                                                       QString::fromLatin1(h.password), nullptr));
    ASSERT_TRUE(spinUntil([&] { return h.server.held(loginPath) == 1; }));
    finish(service().cancelBrowserLogin());
    h.server.release(loginPath);
    EXPECT_EQ(failureOf(signingIn), CommerceError::staleSession());
    EXPECT_FALSE(h.stored());
}

TEST_F(CommerceSessionTest, StoredSessionsAreRestoredWithinTheirAgeAndIgnoredOutsideIt) {
    struct Case {
        const char* name;
        double ageSeconds;
        bool restored;
    };
    const Case cases[] = {{"29 days old", 29 * 86400.0, true},
                          {"31 days old", 31 * 86400.0, false},
                          {"59 s ahead", -59, true},
                          {"61 s ahead", -61, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommerceServiceHarness local;
        const AccountSession session = local.issuedSession(c.ageSeconds);
        local.store(session);
        const auto identity = finish(local.service->restore(nullptr));
        EXPECT_EQ(identity.has_value(), c.restored);
        EXPECT_EQ(tokenSignIns(local.server), c.restored ? 1 : 0);
        ASSERT_TRUE(local.stored());  // an ignored item stays
        if (c.restored) EXPECT_NE(local.storedSession()->accessToken, session.accessToken);
        else EXPECT_EQ(*local.stored(), session.encoded());
    }
}

TEST_F(CommerceSessionTest, StoredSessionsThatAreUndecodableOrBreakTheReplyRulesAreIgnoredAndStay) {
    AccountSession badUid = h.issuedSession();
    badUid.identity.uid = QStringLiteral("0123");
    AccountSession badToken = h.issuedSession();
    badToken.accessToken = QStringLiteral("has space");
    AccountSession longName = h.issuedSession();
    longName.identity.nickname = QString(201, u'n');
    const QByteArray items[] = {"not json", badUid.encoded(), badToken.encoded(), longName.encoded()};
    for (const QByteArray& item : items) {
        SCOPED_TRACE(item.left(40).toStdString());
        CommerceServiceHarness local;
        local.vault->put(QStringLiteral("account"), item);
        EXPECT_FALSE(finish(local.service->restore(nullptr)));
        EXPECT_EQ(local.stored(), item);
        EXPECT_EQ(local.server.totalCalls(), 0);
    }
}

TEST_F(CommerceSessionTest, TransientRenewalFailuresKeepTheRestoredSession) {
    {
        CommerceServiceHarness unreachable(QStringLiteral("https://127.0.0.1:9"));
        unreachable.store(unreachable.issuedSession());
        const auto identity = finish(unreachable.service->restore(nullptr));
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->uid, unreachable.uid);
    }
    h.store(h.issuedSession());
    h.server.setTokenLogin(TokenLogin::code503);
    EXPECT_TRUE(finish(service().restore(nullptr)));
    EXPECT_TRUE(h.stored());
    EXPECT_TRUE(h.snapshot().account);
}

TEST_F(CommerceSessionTest, ARejectedRenewalDuringRestoreLeavesNeitherSessionNorItem) {
    h.store(h.issuedSession());
    h.server.setTokenLogin(TokenLogin::code4002);
    EXPECT_EQ(failureOf(service().restore(nullptr)), CommerceError::authenticationRequired());
    EXPECT_FALSE(h.stored());
    EXPECT_FALSE(h.snapshot().account);
}

TEST_F(CommerceSessionTest, SignOutDeletesTheItemFirstAndTellsTheServiceTheUid) {
    h.vault->put(QStringLiteral("account"), "left from before");
    finish(service().logout());
    EXPECT_FALSE(h.stored());
    EXPECT_EQ(h.server.totalCalls(), 0);

    const AccountSession session = h.issuedSession();
    adopt(session);
    finish(service().logout());
    EXPECT_FALSE(h.stored());
    EXPECT_FALSE(h.snapshot().account);
    const auto sent = h.server.requests("/VuriroDove/logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json["userName"], h.uid);
    EXPECT_EQ(sent[0].header("access_token"), session.accessToken.toStdString());
    const QString id = QString::fromStdString(sent[0].json["id"].get<std::string>());
    EXPECT_TRUE(parseCanonicalUuid(id));
    EXPECT_EQ(id, id.toUpper());
    EXPECT_FALSE(h.server.accessTokenValid(session.accessToken.toStdString()));

    CommerceServiceHarness offline(QStringLiteral("https://127.0.0.1:9"));
    finish(offline.service->saveSession(offline.issuedSession(), offline.snapshot().generation, nullptr));
    finish(offline.service->logout());
    EXPECT_FALSE(offline.stored());

    h.vault->failNext(MemoryVault::Call::remove, CommerceError::message(text("ui.72405dc02fc1a63a")));
    adopt(h.issuedSession());
    EXPECT_EQ(failureOf(service().logout()), CommerceError::message(text("ui.72405dc02fc1a63a")));
    EXPECT_FALSE(h.snapshot().account);  // signed out in memory all the same
}

TEST_F(CommerceSessionTest, APasswordChangeChecksTheCodeThenSendsBothDigests) {
    h.signIn();
    const AccountInput input{QString::fromLatin1(h.email)};
    // A code is mailed to the account through the verification flow first.
    finish([&]() -> QCoro::Task<> {
        auto challenge = service().accountAccess().begin(input, AccountPurpose::changePassword, nullptr);
        co_await challenge;
        auto sending = service().accountAccess().send(input, AccountPurpose::changePassword, 12, nullptr);
        co_await sending;
    }());
    finish(service().changePassword(QString::fromLatin1(h.password), QStringLiteral("another1"),
                                    QStringLiteral("another1"), QString::fromLatin1(FakeCommerceServer::verificationCode),
                                    nullptr));
    const auto sent = h.server.requests("/VuriroDove/password");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json["oldPassword"], CommerceCrypto::passwordDigest(QString::fromLatin1(h.password)).toStdString());
    EXPECT_EQ(sent[0].json["newPassword"], CommerceCrypto::passwordDigest(QStringLiteral("another1")).toStdString());
    EXPECT_EQ(sent[0].json["userName"], h.email);
    EXPECT_EQ(h.server.user(h.email)->passwordDigest, CommerceCrypto::passwordDigest(QStringLiteral("another1")).toStdString());
    EXPECT_TRUE(h.snapshot().account);  // the session is not changed by a password change
}

TEST_F(CommerceSessionTest, ASecondPasswordChangeWhileOneWaitsIsRefusedAndMayFollowIt) {
    h.signIn();
    const std::string check = "/VuriroDove/checkVerifyCode";
    h.server.hold(check, 1);
    Running<void> first(service().changePassword(QString::fromLatin1(h.password), QStringLiteral("another1"),
                                                 QStringLiteral("another1"), QStringLiteral("111111"), nullptr));
    ASSERT_TRUE(spinUntil([&] { return h.server.held(check) == 1; }));
    EXPECT_EQ(failureOf(service().changePassword(QString::fromLatin1(h.password), QStringLiteral("another1"),
                                                 QStringLiteral("another1"), QStringLiteral("111111"), nullptr)),
              CommerceError::message(text("ui.d8f9857f6f734dbf")));
    h.server.release(check);
    EXPECT_NE(first.failure(), nullptr);  // no code was mailed, so the check fails
    const CommerceError next = failureOf(service().changePassword(QString::fromLatin1(h.password), QStringLiteral("another1"),
                                                                  QStringLiteral("another1"), QStringLiteral("111111"), nullptr));
    EXPECT_NE(next, CommerceError::message(text("ui.d8f9857f6f734dbf")));
    EXPECT_EQ(h.server.calls(check), 2);
    finish(service().logout());
    EXPECT_EQ(failureOf(service().changePassword(QStringLiteral("aaaaaa"), QStringLiteral("bbbbbb"),
                                                 QStringLiteral("bbbbbb"), QStringLiteral("111111"), nullptr)),
              CommerceError::authenticationRequired());
}

// Standard output and standard error of a stretch of work.
class CapturedOutput {
  public:
    CapturedOutput() {
        file_.open();
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = ::dup(STDOUT_FILENO);
        savedErr_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    std::string finish() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut_, STDOUT_FILENO);
        ::dup2(savedErr_, STDERR_FILENO);
        ::close(savedOut_);
        ::close(savedErr_);
        QFile read(file_.fileName());
        read.open(QIODevice::ReadOnly);
        return read.readAll().toStdString();
    }

  private:
    QTemporaryFile file_;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

TEST_F(CommerceSessionTest, ConsoleLinesNeverShowATokenTheUidOrTheAddress) {
    CapturedOutput output;
    h.signIn();
    finish(service().refreshAccess(generation(), std::nullopt, nullptr));
    const std::string printed = output.finish();
    EXPECT_NE(printed.find("[Login] success response body="), std::string::npos) << printed;
    EXPECT_NE(printed.find("[Login] token login success response body="), std::string::npos) << printed;
    for (const std::string& secret : {std::string("access-"), std::string("login-"), std::string(h.uid),
                                      std::string(h.email), CommerceCrypto::passwordDigest(QString::fromLatin1(h.password)).toStdString()})
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret << " in:\n" << printed;
}

}  // namespace
