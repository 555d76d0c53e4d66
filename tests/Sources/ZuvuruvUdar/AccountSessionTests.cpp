// ctest-label: account
// The account records: the sign-in reply turned into a checked session, its stored JSON form, the
// password digest.
#include <gtest/gtest.h>

#include "ZuvuruvUdar/AccountSession.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

JSONObject reply(JSONObject data, JSONValue code = 0) {
    return JSONObject{{QStringLiteral("code"), code}, {QStringLiteral("data"), data}};
}

JSONObject account(JSONValue uid = "12345", JSONValue token = "access-1") {
    return JSONObject{{QStringLiteral("uid"), uid},
                      {QStringLiteral("accessToken"), token},
                      {QStringLiteral("userName"), "ada@example.org"},
                      {QStringLiteral("nickname"), "Ada"},
                      {QStringLiteral("email"), "ada@example.org"},
                      {QStringLiteral("loginToken"), "login-1"}};
}

CommerceError parseFailure(const JSONObject& body) {
    try {
        AccountSession::parse(body, QStringLiteral("fallback@example.org"));
    } catch (const CommerceError& error) {
        return error;
    }
    ADD_FAILURE() << "parsed";
    return CommerceError::cancelled();
}

TEST(AccountSessionTest, ASignInReplyBecomesASession) {
    const AccountSession session = AccountSession::parse(reply(account()), QStringLiteral("x@example.org"));
    EXPECT_EQ(session.identity, (AccountIdentity{"12345", "ada@example.org", "Ada", "ada@example.org"}));
    EXPECT_EQ(session.accessToken, "access-1");
    EXPECT_EQ(session.loginToken, QStringLiteral("login-1"));
    EXPECT_NEAR(session.savedAt.secondsSinceReferenceDate, Instant::now().secondsSinceReferenceDate, 5);

    const AccountSession textCode = AccountSession::parse(reply(account(), "0"), QString());
    EXPECT_EQ(textCode.identity.uid, "12345");
    const AccountSession integers = AccountSession::parse(reply(account(12345, 987)), QString());
    EXPECT_EQ(integers.identity.uid, "12345");
    EXPECT_EQ(integers.accessToken, "987");
}

TEST(AccountSessionTest, MissingMembersFallBack) {
    JSONObject data = account();
    data.remove(QStringLiteral("userName"));
    data.remove(QStringLiteral("email"));
    data.remove(QStringLiteral("loginToken"));
    data.insert(QStringLiteral("nickname"), QString(250, u'n'));
    const AccountSession session = AccountSession::parse(reply(data), QStringLiteral("typed@example.org"));
    EXPECT_EQ(session.identity.userName, "typed@example.org");
    EXPECT_EQ(session.identity.email, "typed@example.org");
    EXPECT_EQ(session.identity.nickname, QString(200, u'n'));
    EXPECT_FALSE(session.loginToken);
    EXPECT_FALSE(session.toJson().contains("loginToken"));
    data.remove(QStringLiteral("nickname"));
    EXPECT_EQ(AccountSession::parse(reply(data), QString()).identity.nickname, "");
}

TEST(AccountSessionTest, MalformedRepliesFail) {
    const QString refused = L10n::t(QStringLiteral("ui.8389d8be31c0eb9a"));
    EXPECT_EQ(parseFailure(JSONObject{{QStringLiteral("resultCode"), 4002}}), CommerceError::service(4002, refused));
    EXPECT_EQ(parseFailure(JSONObject()), CommerceError::service(-1, refused));
    EXPECT_EQ(parseFailure(JSONObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), "x"}}),
              CommerceError::invalidResponse());
    for (JSONValue uid : {JSONValue("012345"), JSONValue("+12345"), JSONValue(QString(20, u'1')),
                          JSONValue("9223372036854775808"), JSONValue(""), JSONValue(1.5), JSONValue(true)})
        EXPECT_EQ(parseFailure(reply(account(uid))), CommerceError::invalidResponse());
    EXPECT_EQ(AccountSession::parse(reply(account("9223372036854775807")), QString()).identity.uid,
              "9223372036854775807");
    for (JSONValue token : {JSONValue("access "), JSONValue("acc\ness"), JSONValue(QString(16384, u'\u00e9'))})
        EXPECT_EQ(parseFailure(reply(account("1", token))), CommerceError::invalidResponse());
    EXPECT_EQ(AccountSession::parse(reply(account("1", QString(16384, u'a'))), QString()).accessToken.size(), 16384);
}

TEST(AccountSessionTest, TheStoredFormRoundTripsAndIsCheckedAgainOnRestore) {
    AccountSession session = AccountSession::parse(reply(account()), QString());
    EXPECT_EQ(AccountSession::decodeStored(session.encoded()), session);
    session.loginToken.reset();
    const QByteArray bytes = session.encoded();
    EXPECT_FALSE(bytes.contains("loginToken"));
    EXPECT_EQ(AccountSession::decodeStored(bytes), session);
    EXPECT_TRUE(parseJsonStrict(bytes)["savedAt"].is_number());

    AccountSession badUid = session;
    badUid.identity.uid = QStringLiteral("007");
    AccountSession badToken = session;
    badToken.accessToken = QStringLiteral("two words");
    AccountSession longNickname = session;
    longNickname.identity.nickname = QString(201, u'n');
    for (const AccountSession& stored : {badUid, badToken, longNickname})
        EXPECT_FALSE(AccountSession::decodeStored(stored.encoded()));
    EXPECT_FALSE(AccountSession::decodeStored("not json"));
    EXPECT_FALSE(AccountSession::decodeStored(R"({"identity":{"uid":"1"},"accessToken":"a","savedAt":1})"));
}

TEST(CommerceCryptoTest, PasswordDigestIsMd5InLowerCaseHex) {
    EXPECT_EQ(CommerceCrypto::passwordDigest(QString()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CommerceCrypto::passwordDigest(QStringLiteral("password")), "5f4dcc3b5aa765d61d8327deb882cf99");
    EXPECT_EQ(CommerceCrypto::passwordDigest(QStringLiteral("\u00e9")), "66ddcd97cfdeabb2f6fb8a999b4bc76f");
}

}  // namespace
