#include "ZuvuruvUdar/CommerceCrypto.h"

#include <openssl/evp.h>

#include <array>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

constexpr qsizetype maximumPemBytes = 4095;
const QString pemOpening = QStringLiteral("-----BEGIN PUBLIC KEY-----");
const QString pemClosing = QStringLiteral("-----END PUBLIC KEY-----");
constexpr std::array<unsigned char, 12> ed25519SpkiPrefix = {0x30, 0x2A, 0x30, 0x05, 0x06, 0x03,
                                                             0x2B, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr qsizetype spkiLength = 44;

// Standard base64 with padding, every character significant: Qt's decoder would also take unpadded text.
std::optional<QByteArray> decodeBase64Strict(const QString& text) {
    if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;
    for (QChar c : text) {
        if (c.unicode() > 0x7F) return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

bool base64urlCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
}

CommerceError unverifiedDocument() {
    return CommerceError::message(L10n::t(QStringLiteral("ui.54179cfa3375e9c1")));
}

// A header member as the check compares it: a string as is, an integer by its decimal text.
std::optional<QString> headerText(const JSONObject& header, const char* name) {
    const JSONValue* member = header.value(QString::fromLatin1(name));
    if (!member) return std::nullopt;
    if (member->kind() != JSONValue::Kind::string && member->kind() != JSONValue::Kind::integer) return std::nullopt;
    return member->text();
}

}  // namespace

bool Ed25519PublicKey::isValidSignature(const QByteArray& signature, const QByteArray& message) const {
    if (!key_ || signature.size() != 64) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

QString CommerceCrypto::hexadecimal(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex());
}

QByteArray CommerceCrypto::arrayData(const JSONArray& elements) {
    return encodeJsonStrict(JSONValue(elements).toJson());
}

QString CommerceCrypto::passwordDigest(const QString& password) {
    const QByteArray bytes = password.toUtf8();
    std::array<unsigned char, 16> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest.data(), &length, EVP_md5(),
                   nullptr) != 1 ||
        length != digest.size()) {
        qFatal("MD5 is unavailable");
    }
    return hexadecimal(QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(length)));
}

QString CommerceCrypto::sha256(const QByteArray& bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest.data(), &length, EVP_sha256(),
                   nullptr) != 1 ||
        length != digest.size()) {
        // Only an OpenSSL that cannot run SHA-256 at all gets here; no digest would be correct.
        qFatal("SHA-256 is unavailable");
    }
    return hexadecimal(
        QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(length)));
}

Ed25519PublicKey CommerceCrypto::ed25519Key(const QString& pem) {
    if (pem.toUtf8().size() > maximumPemBytes || !pem.startsWith(pemOpening)) {
        throw CommerceError::invalidConfiguration();
    }
    QString body = pem;
    body.remove(pemOpening);
    body.remove(pemClosing);
    QString base64;
    base64.reserve(body.size());
    for (QChar c : body) {
        if (!isWhiteSpace(c.unicode())) base64.append(c);
    }
    const std::optional<QByteArray> der = decodeBase64Strict(base64);
    if (!der || der->size() != spkiLength ||
        !der->startsWith(QByteArrayView(reinterpret_cast<const char*>(ed25519SpkiPrefix.data()),
                                        static_cast<qsizetype>(ed25519SpkiPrefix.size())))) {
        throw CommerceError::invalidConfiguration();
    }
    const QByteArray raw = der->right(32);
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(raw.constData()),
                                                static_cast<size_t>(raw.size()));
    if (key == nullptr) throw CommerceError::invalidConfiguration();
    return Ed25519PublicKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free), raw);
}

QByteArray CommerceCrypto::unbase64(const QString& text) {
    if (text.isEmpty() || text.size() % 4 == 1) throw CommerceError::invalidResponse();
    for (QChar c : text) {
        if (!base64urlCharacter(c)) throw CommerceError::invalidResponse();
    }
    QByteArray standard = text.toLatin1();
    standard.replace('-', '+').replace('_', '/');
    standard.append(QByteArray((4 - standard.size() % 4) % 4, '='));
    const auto decoded = QByteArray::fromBase64Encoding(standard, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw CommerceError::invalidResponse();
    // Qt ignores non-zero unused bits ("QR" reads as "QQ"); only the canonical text is accepted.
    if (decoded.decoded.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) != text.toLatin1())
        throw CommerceError::invalidResponse();
    return decoded.decoded;
}

JSONObject CommerceCrypto::verifyJWS(const QString& token, const QString& type, const std::map<QString, QString>& keys,
                                     qsizetype maximum) {
    const QByteArray bytes = token.toUtf8();
    if (bytes.size() > maximum) throw CommerceError::invalidResponse();
    const QList<QByteArray> parts = bytes.split('.');
    if (parts.size() != 3) throw CommerceError::invalidResponse();
    const JSONObject header = JSONObject::decode(unbase64(QString::fromUtf8(parts[0])));
    if (header.size() != 3) throw unverifiedDocument();
    const std::optional<QString> alg = headerText(header, "alg");
    const std::optional<QString> typ = headerText(header, "typ");
    const std::optional<QString> kid = headerText(header, "kid");
    if (!alg || !typ || !kid || *alg != QStringLiteral("EdDSA") || *typ != type) throw unverifiedDocument();
    const auto entry = keys.find(*kid);
    if (entry == keys.end()) throw unverifiedDocument();
    const Ed25519PublicKey key = ed25519Key(entry->second);
    const QByteArray signature = unbase64(QString::fromUtf8(parts[2]));
    if (!key.isValidSignature(signature, parts[0] + '.' + parts[1])) throw unverifiedDocument();
    return JSONObject::decode(unbase64(QString::fromUtf8(parts[1])));
}
