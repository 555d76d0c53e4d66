#pragma once
// Digests and public keys of the service layer (OpenSSL 3).
#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

#include "ZuvuruvUdar/JSONValue.h"

typedef struct evp_pkey_st EVP_PKEY;

// An Ed25519 public key, ready for signature checks. Copies share the one OpenSSL key.
class Ed25519PublicKey {
  public:
    // The 32 raw key bytes (RFC 8032).
    const QByteArray& rawBytes() const { return raw_; }
    // True when `signature` is a valid Ed25519 signature of `message` under this key.
    bool isValidSignature(const QByteArray& signature, const QByteArray& message) const;

  private:
    friend class CommerceCrypto;
    Ed25519PublicKey(std::shared_ptr<EVP_PKEY> key, QByteArray raw)
        : key_(std::move(key)), raw_(std::move(raw)) {}

    std::shared_ptr<EVP_PKEY> key_;
    QByteArray raw_;
};

class CommerceCrypto {
  public:
    CommerceCrypto() = delete;

    // SHA-256 (FIPS 180-4) as 64 lower-case hexadecimal digits.
    static QString sha256(const QByteArray& bytes);
    // The digest the web service receives in place of a password: MD5 (RFC 1321) of its UTF-8 bytes as 32
    // lower-case hexadecimal digits. It stands for the password itself, so it is never logged, stored or
    // shown, and travels only over verified TLS.
    static QString passwordDigest(const QString& password);
    // Each byte as exactly two lower-case hexadecimal digits, nothing between.
    static QString hexadecimal(const QByteArray& digest);
    // A list of values as compact JSON bytes: elements in order, "/" unescaped; throws JsonEncodeError.
    static QByteArray arrayData(const JSONArray& elements);

    // Reads the PEM text of an Ed25519 public key: at most 4095 bytes of UTF-8, opening with the
    // "PUBLIC KEY" boundary line, carrying the base64 of the 44-byte DER SubjectPublicKeyInfo (the fixed
    // 12-byte Ed25519 prefix and the 32 key bytes). Throws CommerceError::invalidConfiguration() on any
    // defect, since such a key comes from the configuration.
    static Ed25519PublicKey ed25519Key(const QString& pem);

    // Strict base64url without padding (RFC 4648, section 5): only the url-safe alphabet, no "=", no
    // length leaving remainder 1, and unused trailing bits zero (the text must be the canonical
    // encoding of what it decodes to). Throws CommerceError::invalidResponse() on any defect.
    static QByteArray unbase64(const QString& text);

    // Checks a compact JWS signed with Ed25519 and returns its payload object. In order: at most
    // `maximum` UTF-8 bytes and three "."-separated parts (else invalidResponse); the header decodes to an
    // object (base64url: invalidResponse; JSON: JsonDecodeError) with exactly "alg" "EdDSA", "typ" equal
    // to `type` and a "kid" naming an entry of `keys`, each a string or an integer compared by its
    // decimal text; the key reads (invalidConfiguration); the signature over "header.payload" is valid;
    // only then the payload decodes to an object. A header or signature defect throws
    // CommerceError::message with the text of "ui.54179cfa3375e9c1".
    static JSONObject verifyJWS(const QString& token, const QString& type, const std::map<QString, QString>& keys,
                                qsizetype maximum);
};
