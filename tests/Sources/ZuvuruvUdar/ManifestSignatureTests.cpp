// ctest-label: models
// Strict base64url and compact JWS checks under the manifest keys.
#include <gtest/gtest.h>

#include <functional>

#include "commerce/TestManifestSigner.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

const QString manifestType = QStringLiteral("zavren-model-manifest+jws");

CommerceError unverified() {
    return CommerceError::message(L10n::t(QStringLiteral("ui.54179cfa3375e9c1")));
}

// The CommerceError `call` throws; fails the test when it throws nothing or something else.
CommerceError thrown(const std::function<void()>& call) {
    try {
        call();
    } catch (const CommerceError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "other error: " << other.what();
        return CommerceError::cancelled();
    }
    ADD_FAILURE() << "nothing thrown";
    return CommerceError::cancelled();
}

struct Signed : ::testing::Test {
    TestManifestSigner signer;
    std::map<QString, QString> keys{{QString::fromLatin1(TestManifestSigner::kid), signer.publicKeyPem()}};
    nlohmann::json payload = {{"a", "b/c"}};

    JSONObject verify(const QString& token, qsizetype maximum = 900000) const {
        return CommerceCrypto::verifyJWS(token, manifestType, keys, maximum);
    }
};

}  // namespace

TEST(Base64UrlTest, DecodesOnlyCanonicalUnpaddedText) {
    EXPECT_EQ(CommerceCrypto::unbase64(QStringLiteral("QQ")), QByteArray("A"));
    EXPECT_EQ(CommerceCrypto::unbase64(QStringLiteral("_-8")), QByteArray("\xff\xef", 2));
    for (const char* text : {"", "QR", "QUJDR", "QQ==", "QQ=", "a+b_", "a/b-", "QU JD", "QUJD\n"}) {
        EXPECT_EQ(thrown([&] { CommerceCrypto::unbase64(QString::fromLatin1(text)); }), CommerceError::invalidResponse())
            << text;
    }
}

TEST(ArrayDataTest, LeavesSlashesUnescaped) {
    EXPECT_EQ(CommerceCrypto::arrayData({JSONValue(QStringLiteral("a/b"))}), QByteArray(R"(["a/b"])"));
}

TEST_F(Signed, ReturnsThePayloadOfAGoodToken) {
    const JSONObject object = verify(signer.sign(payload));
    EXPECT_EQ(object.string(QStringLiteral("a")), QStringLiteral("b/c"));
}

TEST_F(Signed, BoundsTheLengthBeforeAnythingElse) {
    const QString token = signer.sign(payload);
    const qsizetype length = token.toUtf8().size();
    EXPECT_NO_THROW(verify(token, length));
    EXPECT_EQ(thrown([&] { verify(token, length - 1); }), CommerceError::invalidResponse());
    // An oversized text is refused by its length alone, not by what it holds.
    EXPECT_EQ(thrown([&] { verify(QString(901, QLatin1Char('.')), 900); }), CommerceError::invalidResponse());
}

TEST_F(Signed, NeedsExactlyThreeParts) {
    const QString token = signer.sign(payload);
    EXPECT_EQ(thrown([&] { verify(token + QStringLiteral(".e30")); }), CommerceError::invalidResponse());
    EXPECT_EQ(thrown([&] { verify(token.section(QLatin1Char('.'), 0, 1)); }), CommerceError::invalidResponse());
    EXPECT_EQ(thrown([&] { verify(QStringLiteral("..") + token.section(QLatin1Char('.'), 2)); }),
              CommerceError::invalidResponse());
}

TEST_F(Signed, RefusesEveryHeaderDefectUnderAGoodSignature) {
    nlohmann::json extra = TestManifestSigner::header();
    extra["x5u"] = "https://example.org";
    nlohmann::json noKid = TestManifestSigner::header();
    noKid.erase("kid");
    nlohmann::json otherAlg = TestManifestSigner::header();
    otherAlg["alg"] = "ES256";
    nlohmann::json otherType = TestManifestSigner::header();
    otherType["typ"] = "JWT";
    nlohmann::json unknownKid = TestManifestSigner::header();
    unknownKid["kid"] = "test-2";
    nlohmann::json boolKid = TestManifestSigner::header();
    boolKid["kid"] = true;
    for (const nlohmann::json& header : {extra, noKid, otherAlg, otherType, unknownKid, boolKid}) {
        EXPECT_EQ(thrown([&] { verify(signer.sign(payload, header)); }), unverified()) << header.dump();
    }
}

TEST_F(Signed, ReadsAnIntegerKidByItsDecimalText) {
    keys = {{QStringLiteral("7"), signer.publicKeyPem()}};
    nlohmann::json header = TestManifestSigner::header();
    header["kid"] = 7;
    EXPECT_NO_THROW(verify(signer.sign(payload, header)));
}

TEST_F(Signed, RefusesAFlippedSignatureByteAndAForeignKey) {
    const QString token = signer.sign(payload);
    const QStringList parts = token.split(QLatin1Char('.'));
    QByteArray signature = CommerceCrypto::unbase64(parts[2]);
    signature[10] = static_cast<char>(signature[10] ^ 0x01);
    const QString flipped = parts[0] + QLatin1Char('.') + parts[1] + QLatin1Char('.') +
                            QString::fromLatin1(TestManifestSigner::encode(signature));
    EXPECT_EQ(thrown([&] { verify(flipped); }), unverified());
    TestManifestSigner other;
    EXPECT_EQ(thrown([&] { verify(other.sign(payload)); }), unverified());
}

TEST_F(Signed, ReadsThePayloadOnlyAfterTheSignature) {
    const QByteArray header = TestManifestSigner::encode(TestManifestSigner::header());
    // A signed array reaches the JSON reader, which refuses it.
    EXPECT_THROW(verify(signer.signParts(header, TestManifestSigner::encode(nlohmann::json::array({1})))),
                 JsonDecodeError);
    // An unsigned payload that would not even decode is refused by the signature first.
    const QString forged = QString::fromLatin1(header) + QStringLiteral(".QR.") +
                           signer.sign(payload).section(QLatin1Char('.'), 2);
    EXPECT_EQ(thrown([&] { verify(forged); }), unverified());
}

TEST_F(Signed, PassesAnUnusableConfiguredKeyOn) {
    keys = {{QString::fromLatin1(TestManifestSigner::kid), QStringLiteral("not a key")}};
    EXPECT_EQ(thrown([&] { verify(signer.sign(payload)); }), CommerceError::invalidConfiguration());
}
