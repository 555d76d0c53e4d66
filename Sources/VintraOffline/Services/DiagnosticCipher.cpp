#include "Services/DiagnosticCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/JSONValue.h"

namespace {

constexpr qsizetype maximumDerBytes = 2047;
constexpr int minimumBlockBytes = 384;
constexpr int nonceBytes = 12;
constexpr int tagBytes = 16;

using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// One DER element with the expected tag at `index`; the index moves past it. Lengths are compared as
// size_t, so a long-form length near 2^32 cannot wrap past the bounds check.
QByteArray element(const QByteArray& bytes, qsizetype& index, unsigned char tag) {
    const auto size = static_cast<size_t>(bytes.size());
    auto at = static_cast<size_t>(index);
    if (size < at + 2 || static_cast<unsigned char>(bytes[index]) != tag) throw CommerceError::invalidConfiguration();
    const auto lengthByte = static_cast<unsigned char>(bytes[index + 1]);
    at += 2;
    size_t length = 0;
    if (lengthByte < 0x80) {
        length = lengthByte;
    } else {
        const size_t count = lengthByte & 0x7F;
        if (count >= 1 && count <= 4 && size - at >= count) {
            for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
            at += count;
        }
    }
    if (length == 0 || length > size - at) throw CommerceError::invalidConfiguration();
    index = static_cast<qsizetype>(at + length);
    return bytes.mid(static_cast<qsizetype>(at), static_cast<qsizetype>(length));
}

QByteArray decodedDer(const QString& pem) {
    QString body = pem;
    body.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----"));
    body.remove(QStringLiteral("-----END PUBLIC KEY-----"));
    QString compact;
    compact.reserve(body.size());
    for (QChar c : body) {
        if (!c.isSpace()) compact.append(c);
    }
    if (compact.isEmpty()) throw CommerceError::invalidConfiguration();
    for (QChar c : compact) {
        if (c.unicode() > 0x7F) throw CommerceError::invalidConfiguration();
    }
    const auto decoded = QByteArray::fromBase64Encoding(compact.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).isEmpty() || (*decoded).size() > maximumDerBytes) throw CommerceError::invalidConfiguration();
    return *decoded;
}

// The PKCS #1 RSAPublicKey inside a SubjectPublicKeyInfo; the algorithm identifier is not examined.
QByteArray rsaPublicKeyBytes(const QByteArray& der) {
    qsizetype index = 0;
    const QByteArray info = element(der, index, 0x30);
    qsizetype inner = 0;
    element(info, inner, 0x30);
    const QByteArray bits = element(info, inner, 0x03);
    if (bits.isEmpty() || bits[0] != 0) throw CommerceError::invalidConfiguration();
    return bits.mid(1);
}

PublicKey rsaKey(const QByteArray& pkcs1) {
    const unsigned char* cursor = bytesOf(pkcs1);
    PublicKey key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(pkcs1.size())), EVP_PKEY_free);
    if (!key) throw CommerceError::invalidConfiguration();
    return key;
}

QByteArray wrap(EVP_PKEY* key, const unsigned char* secret, size_t length) {
    KeyContext context(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) != 1) {
        throw CommerceError::invalidConfiguration();
    }
    const QByteArray label(DiagnosticCipher::oaepLabel);
    void* ownedLabel = OPENSSL_memdup(label.constData(), static_cast<size_t>(label.size()));
    if (!ownedLabel) throw CommerceError::invalidConfiguration();
    if (EVP_PKEY_CTX_set0_rsa_oaep_label(context.get(), ownedLabel, static_cast<int>(label.size())) != 1) {
        OPENSSL_free(ownedLabel);
        throw CommerceError::invalidConfiguration();
    }
    size_t outLength = 0;
    if (EVP_PKEY_encrypt(context.get(), nullptr, &outLength, secret, length) != 1)
        throw CommerceError::invalidConfiguration();
    QByteArray out(static_cast<qsizetype>(outLength), '\0');
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength, secret, length) != 1)
        throw CommerceError::invalidConfiguration();
    out.resize(static_cast<qsizetype>(outLength));
    return out;
}

}  // namespace

DiagnosticCipher::DiagnosticCipher(const QString& pem) {
    const QByteArray der = decodedDer(pem);
    const PublicKey key = rsaKey(rsaPublicKeyBytes(der));
    if (EVP_PKEY_get_size(key.get()) < minimumBlockBytes) throw CommerceError::invalidConfiguration();
    if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) throw CommerceError::invalidConfiguration();
    try {
        recipient_ = CommerceCrypto::sha256(der);
        const QByteArray keyBytes(reinterpret_cast<const char*>(key_.data()), static_cast<qsizetype>(key_.size()));
        keyID_ = CommerceCrypto::sha256(keyBytes).left(32);
        wrappedKey_ = base64(wrap(key.get(), key_.data(), key_.size()));
    } catch (...) {
        OPENSSL_cleanse(key_.data(), key_.size());
        throw;
    }
}

DiagnosticCipher::~DiagnosticCipher() {
    OPENSSL_cleanse(key_.data(), key_.size());
}

DiagnosticCipher::DiagnosticCipher(DiagnosticCipher&& other) noexcept
    : key_(other.key_), recipient_(std::move(other.recipient_)), keyID_(std::move(other.keyID_)),
      wrappedKey_(std::move(other.wrappedKey_)) {
    OPENSSL_cleanse(other.key_.data(), other.key_.size());
}

DiagnosticCipher& DiagnosticCipher::operator=(DiagnosticCipher&& other) noexcept {
    if (this != &other) {
        key_ = other.key_;
        OPENSSL_cleanse(other.key_.data(), other.key_.size());
        recipient_ = std::move(other.recipient_);
        keyID_ = std::move(other.keyID_);
        wrappedKey_ = std::move(other.wrappedKey_);
    }
    return *this;
}

bool DiagnosticCipher::acceptedChannel(const QString& channel) {
    return channel == QLatin1String("app") || channel == QLatin1String("backend") ||
           channel == QLatin1String("capture");
}

QByteArray DiagnosticCipher::encrypt(const QByteArray& plaintext, const QString& channel) const {
    if (!acceptedChannel(channel) || plaintext.size() > maximumPlaintext) throw CommerceError::invalidResponse();
    const QByteArray associated = CommerceCrypto::arrayData(
        {JSONValue(scheme), JSONValue(version), JSONValue(algorithm), JSONValue(recipient_), JSONValue(channel),
         JSONValue(keyID_), JSONValue(wrappedKey_)});
    std::array<unsigned char, nonceBytes> nonce{};
    if (RAND_bytes(nonce.data(), nonceBytes) != 1) throw CommerceError::invalidResponse();

    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray sealed(plaintext.size(), '\0');
    std::array<unsigned char, tagBytes> tag{};
    int written = 0;
    int extra = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key_.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &written, bytesOf(associated), static_cast<int>(associated.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(sealed.data()), &written, bytesOf(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(sealed.data()) + written, &extra) != 1 ||
        written + extra != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagBytes, tag.data()) != 1) {
        throw CommerceError::invalidResponse();
    }
    const JSONObject line{
        {QStringLiteral("alg"), JSONValue(algorithm)},
        {QStringLiteral("channel"), JSONValue(channel)},
        {QStringLiteral("data"), JSONValue(base64(sealed))},
        {QStringLiteral("keyId"), JSONValue(keyID_)},
        {QStringLiteral("nonce"), JSONValue(base64(QByteArray(reinterpret_cast<const char*>(nonce.data()), nonceBytes)))},
        {QStringLiteral("recipient"), JSONValue(recipient_)},
        {QStringLiteral("tag"), JSONValue(base64(QByteArray(reinterpret_cast<const char*>(tag.data()), tagBytes)))},
        {QStringLiteral("v"), JSONValue(version)},
        {QStringLiteral("wrappedKey"), JSONValue(wrappedKey_)},
    };
    return line.data() + '\n';
}
