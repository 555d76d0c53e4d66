// ctest-label: core
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>

#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"

namespace {

const QString pem = QStringLiteral(
    "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAuXHzTNf04nwieAtdW66lUIQVdgcWiRGLOWT3CchOpas=\n-----END "
    "PUBLIC KEY-----\n");

void expectInvalidConfiguration(const QString& text) {
    try {
        CommerceCrypto::ed25519Key(text);
        ADD_FAILURE() << "accepted: " << text.toStdString();
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidConfiguration());
    }
}

}  // namespace

TEST(CommerceCryptoTest, Sha256) {
    EXPECT_EQ(CommerceCrypto::sha256(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(CommerceCrypto::sha256("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(CommerceCrypto::hexadecimal(QByteArray("\x00\x0f\xf0", 3)), QStringLiteral("000ff0"));
}

TEST(CommerceCryptoTest, ReadsEd25519PublicKeys) {
    const Ed25519PublicKey key = CommerceCrypto::ed25519Key(pem);
    EXPECT_EQ(key.rawBytes().size(), 32);
    // Line breaks inside the base64 and spaces around the lines are fine.
    const QString wrapped = QStringLiteral(
        "-----BEGIN PUBLIC KEY-----\r\n  MCowBQYDK2VwAyEAuXHzTNf0\n  4nwieAtdW66lUIQVdgcWiRGLOWT3CchOpas=  "
        "\n-----END PUBLIC KEY-----");
    EXPECT_EQ(CommerceCrypto::ed25519Key(wrapped).rawBytes(), key.rawBytes());
}

TEST(CommerceCryptoTest, RefusesDefectiveKeys) {
    QString withoutOpening = pem;
    withoutOpening.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----"));
    expectInvalidConfiguration(withoutOpening);
    expectInvalidConfiguration(QStringLiteral(" ") + pem);
    expectInvalidConfiguration(QString());
    expectInvalidConfiguration(QStringLiteral("-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----"));
    // Unpadded base64 of the same key.
    QString unpadded = pem;
    unpadded.remove(u'=');
    expectInvalidConfiguration(unpadded);
    // A DER of another algorithm (X25519 prefix 06 03 2B 65 6E) with the right length.
    expectInvalidConfiguration(QStringLiteral(
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VuAyEAuXHzTNf04nwieAtdW66lUIQVdgcWiRGLOWT3CchOpas=\n-----END "
        "PUBLIC KEY-----"));
    // Too long a text.
    expectInvalidConfiguration(pem + QString(4096, u' '));
}

TEST(CommerceCryptoTest, VerifiesSignaturesWithTheKey) {
    // A fresh key pair made here; its public half goes through the PEM reader.
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> generator(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_keygen_init(generator.get()), 1);
    ASSERT_EQ(EVP_PKEY_keygen(generator.get(), &raw), 1);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pair(raw, EVP_PKEY_free);
    unsigned char publicBytes[32];
    size_t publicLength = sizeof publicBytes;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(pair.get(), publicBytes, &publicLength), 1);
    const QByteArray der = QByteArray::fromHex("302a300506032b6570032100") +
                           QByteArray(reinterpret_cast<const char*>(publicBytes), 32);
    const Ed25519PublicKey key = CommerceCrypto::ed25519Key(QStringLiteral("-----BEGIN PUBLIC KEY-----\n") +
                                                            QString::fromLatin1(der.toBase64()) +
                                                            QStringLiteral("\n-----END PUBLIC KEY-----\n"));

    const QByteArray message = "header.payload";
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> signer(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestSignInit(signer.get(), nullptr, nullptr, nullptr, pair.get()), 1);
    unsigned char signature[64];
    size_t signatureLength = sizeof signature;
    ASSERT_EQ(EVP_DigestSign(signer.get(), signature, &signatureLength,
                             reinterpret_cast<const unsigned char*>(message.constData()), message.size()),
              1);
    const QByteArray signatureBytes(reinterpret_cast<const char*>(signature), 64);
    EXPECT_TRUE(key.isValidSignature(signatureBytes, message));
    EXPECT_FALSE(key.isValidSignature(signatureBytes, "header.payloaD"));
    EXPECT_FALSE(key.isValidSignature(signatureBytes.left(63), message));
}

TEST(CommerceCryptoTest, ArrayDataIsCompactWithSlashesKept) {
    EXPECT_EQ(CommerceCrypto::arrayData({JSONValue("a/b"), JSONValue(2), JSONValue("\"q\"")}),
              QByteArray(R"(["a/b",2,"\"q\""])"));
    EXPECT_EQ(CommerceCrypto::arrayData({}), QByteArray("[]"));
}
