// ctest-label: diagnostics
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <functional>

#include "Services/DiagnosticCipher.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "commerce/DiagnosticTestKey.h"

namespace {

QByteArray derOf(const QString& pem) {
    QString body = pem;
    body.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----"));
    body.remove(QStringLiteral("-----END PUBLIC KEY-----"));
    return QByteArray::fromBase64(body.simplified().remove(QLatin1Char(' ')).toLatin1());
}

QString pemOf(const QByteArray& der) {
    QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\n");
    const QString text = QString::fromLatin1(der.toBase64());
    for (qsizetype i = 0; i < text.size(); i += 64) pem += text.mid(i, 64) + QLatin1Char('\n');
    return pem + QStringLiteral("-----END PUBLIC KEY-----\n");
}

JSONObject members(const QByteArray& line) {
    return JSONObject::decode(line.chopped(1));
}

void expectRefused(const QString& pem, const char* what) {
    try {
        DiagnosticCipher cipher(pem);
        ADD_FAILURE() << "accepted: " << what;
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidConfiguration()) << what;
    }
}

}  // namespace

TEST(DiagnosticCipherTest, SealedRecordOpensWithTheServiceKey) {
    const DiagnosticCipher cipher(DiagnosticTestKey::publicPem());
    const QByteArray record = R"({"event":"app_start","path":"a/b"})";
    const QByteArray line = cipher.encrypt(record, QStringLiteral("app"));
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    const auto opened = DiagnosticTestKey::open(line);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->plaintext, record);
    EXPECT_EQ(cipher.keyID(), CommerceCrypto::sha256(opened->key).left(32));
    EXPECT_EQ(cipher.recipient(), CommerceCrypto::sha256(derOf(DiagnosticTestKey::publicPem())));
    const JSONObject object = members(line);
    EXPECT_EQ(object.value("keyId")->text(), cipher.keyID());
    EXPECT_EQ(object.value("recipient")->text(), cipher.recipient());
    EXPECT_EQ(object.value("alg")->text(), QStringLiteral("RSA-OAEP-256+A256GCM"));
    // The wrapped key is as long as the 3072-bit modulus.
    EXPECT_EQ(QByteArray::fromBase64(cipher.wrappedKey().toLatin1()).size(), 384);
}

TEST(DiagnosticCipherTest, ChangedBoundMembersFailToOpen) {
    const DiagnosticCipher cipher(DiagnosticTestKey::publicPem());
    const DiagnosticCipher other(DiagnosticTestKey::publicPem());
    const QByteArray line = cipher.encrypt("record", QStringLiteral("app"));
    const std::vector<std::pair<QString, JSONValue>> changes = {
        {"channel", JSONValue("backend")},
        {"keyId", JSONValue(QString(32, QLatin1Char('0')))},
        {"alg", JSONValue("RSA-OAEP-256+A128GCM")},
        {"recipient", JSONValue(QString(64, QLatin1Char('a')))},
        {"wrappedKey", JSONValue(other.wrappedKey())},
    };
    for (const auto& [name, value] : changes) {
        JSONObject object = members(line);
        object.insert(name, value);
        EXPECT_FALSE(DiagnosticTestKey::open(object.data() + '\n')) << name.toStdString();
    }
    EXPECT_TRUE(DiagnosticTestKey::open(members(line).data() + '\n'));
}

TEST(DiagnosticCipherTest, LinesOfOnePlaintextDifferOnlyInTheBox) {
    const DiagnosticCipher cipher(DiagnosticTestKey::publicPem());
    const QByteArray first = cipher.encrypt(QByteArray(300, 'x'), QStringLiteral("capture"));
    const QByteArray second = cipher.encrypt(QByteArray(300, 'x'), QStringLiteral("capture"));
    const JSONObject a = members(first);
    const JSONObject b = members(second);
    for (const auto& [name, value] : a) {
        const bool boxed = name == "nonce" || name == "tag" || name == "data";
        EXPECT_EQ(*b.value(name) == value, !boxed) << name.toStdString();
    }
    EXPECT_EQ(a.value("v")->kind(), JSONValue::Kind::integer);
    EXPECT_TRUE(first.contains(R"("v":2)"));
    EXPECT_FALSE(first.contains("\\/"));
    // Members in sorted order.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    R"(\A\{"alg":.*,"channel":.*,"data":.*,"keyId":.*,"nonce":.*,"recipient":.*,"tag":.*,"v":2,"wrappedKey":"[^"]+"\}\n\z)"))
                    .match(QString::fromLatin1(first))
                    .hasMatch());
}

TEST(DiagnosticCipherTest, RecipientDependsOnlyOnTheKey) {
    const QString pem = DiagnosticTestKey::publicPem();
    QString messy = pem;
    messy.replace(QStringLiteral("\n"), QStringLiteral("\r\n\r\n    "));
    messy.prepend(QStringLiteral("\n  \t"));
    const DiagnosticCipher a(pem);
    const DiagnosticCipher b(pem);
    const DiagnosticCipher c(messy);
    EXPECT_EQ(a.recipient(), b.recipient());
    EXPECT_EQ(a.recipient(), c.recipient());
    EXPECT_NE(a.keyID(), b.keyID());
    EXPECT_NE(a.wrappedKey(), b.wrappedKey());
}

TEST(DiagnosticCipherTest, RefusesUnfitKeys) {
    const QByteArray der = derOf(DiagnosticTestKey::publicPem());
    ASSERT_EQ(static_cast<unsigned char>(der[0]), 0x30);
    ASSERT_EQ(static_cast<unsigned char>(der[1]), 0x82);
    const QByteArray content = der.mid(4);
    QByteArray unusedBit = der;
    // SEQUENCE header (4) + AlgorithmIdentifier (2 + 13) + BIT STRING header (4): the unused-bits byte.
    ASSERT_EQ(static_cast<unsigned char>(unusedBit[19]), 0x03);
    unusedBit[23] = 1;
    QByteArray oversized = QByteArray::fromHex("308207fc") + QByteArray(2044, '\x01');
    const std::vector<std::pair<const char*, QString>> cases = {
        {"2048-bit key", DiagnosticTestKey::freshPublicPem(2048)},
        {"DER of 2048 bytes", pemOf(oversized)},
        {"base64 junk", QStringLiteral("-----BEGIN PUBLIC KEY-----\nMIIB*IjAN\n-----END PUBLIC KEY-----\n")},
        {"no body", QStringLiteral("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n")},
        {"five length bytes", pemOf(QByteArray::fromHex("30850000000" "1a2") + content)},
        {"length 0", pemOf(QByteArray::fromHex("3000") + content)},
        {"length 0xFFFFFFFF", pemOf(QByteArray::fromHex("3084ffffffff") + content)},
        {"BIT STRING with one unused bit", pemOf(unusedBit)},
        {"truncated", pemOf(der.left(200))},
    };
    for (const auto& [what, pem] : cases) expectRefused(pem, what);
}

TEST(DiagnosticCipherTest, ShippedKeyIsUsable) {
    QFile file(QStringLiteral(VINTRA_PROJECT_ROOT "/Resources/DiagnosticsPublicKey.pem"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pem = file.readAll();
    EXPECT_LE(pem.size(), 4096);
    const DiagnosticCipher cipher(QString::fromLatin1(pem));
    EXPECT_FALSE(cipher.encrypt("x", QStringLiteral("app")).isEmpty());
}

TEST(DiagnosticCipherTest, EncryptBoundsPlaintextAndChannel) {
    const DiagnosticCipher cipher(DiagnosticTestKey::publicPem());
    EXPECT_TRUE(DiagnosticTestKey::open(cipher.encrypt(QByteArray(4096, 'a'), QStringLiteral("backend"))));
    const std::vector<std::function<void()>> refusals = {
        [&] { cipher.encrypt(QByteArray(4097, 'a'), QStringLiteral("app")); },
        [&] { cipher.encrypt("x", QStringLiteral("App")); },
        [&] { cipher.encrypt("x", QString()); },
        [&] { cipher.encrypt("x", QStringLiteral("engine")); },
    };
    for (const auto& refusal : refusals) {
        try {
            refusal();
            ADD_FAILURE() << "sealed";
        } catch (const CommerceError& error) {
            EXPECT_EQ(error, CommerceError::invalidResponse());
        }
    }
}
