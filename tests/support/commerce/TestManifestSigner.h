#pragma once
// The service's half of the model manifest for tests: an Ed25519 key pair made per signer (the shipped
// keys' private halves were never kept), compact JWS tokens signed with EVP_DigestSign over
// "header.payload", and the pieces to build defective ones. Header-only, so the core tests can use it.
#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class TestManifestSigner {
  public:
    static constexpr const char* kid = "test-1";

    TestManifestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        if (!key_) throw std::runtime_error("Ed25519 key");
    }

    QString publicKeyPem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) throw std::runtime_error("PEM");
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        return QString::fromLatin1(data, static_cast<qsizetype>(length));
    }

    static nlohmann::json header() {
        return {{"alg", "EdDSA"}, {"kid", kid}, {"typ", "zavren-model-manifest+jws"}};
    }
    static QByteArray encode(const QByteArray& bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }
    static QByteArray encode(const nlohmann::json& json) { return encode(QByteArray::fromStdString(json.dump())); }

    // The 64 signature bytes over `input`.
    QByteArray signature(const QByteArray& input) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        size_t length = 64;
        QByteArray out(64, '\0');
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                           reinterpret_cast<const unsigned char*>(input.constData()),
                           static_cast<size_t>(input.size())) != 1)
            throw std::runtime_error("sign");
        return out;
    }
    // "header.payload.signature" of the given encoded parts, signed correctly.
    QString signParts(const QByteArray& header64, const QByteArray& payload64) const {
        const QByteArray input = header64 + '.' + payload64;
        return QString::fromLatin1(input + '.' + encode(signature(input)));
    }
    QString sign(const nlohmann::json& payload, const nlohmann::json& header_ = header()) const {
        return signParts(encode(header_), encode(payload));
    }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// A payload every rule accepts at `now`: schema 2, one file.
inline nlohmann::json validManifestPayload(const std::string& modelId, const std::string& modelVersion,
                                           const std::string& architecture, std::int64_t now) {
    return {{"schemaVersion", 2},
            {"modelId", modelId},
            {"modelVersion", modelVersion},
            {"platform", "linux"},
            {"architecture", architecture},
            {"issuedAt", now},
            {"expiresAt", nullptr},
            {"files", nlohmann::json::array({{{"id", "weights"},
                                              {"path", "weights.bin"},
                                              {"bytes", 4},
                                              {"sha256", std::string(64, 'a')}}})}};
}
