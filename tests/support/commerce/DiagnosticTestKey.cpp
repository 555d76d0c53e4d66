#include "DiagnosticTestKey.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <set>

#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/JSONValue.h"

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

QString pemOf(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QString::fromLatin1(data, static_cast<qsizetype>(length));
}

EVP_PKEY* pair() {
    static Key key(EVP_RSA_gen(3072), EVP_PKEY_free);
    return key.get();
}

std::optional<QByteArray> base64(const JSONObject& object, const char* name) {
    const JSONValue* value = object.value(QString::fromLatin1(name));
    if (!value || value->kind() != JSONValue::Kind::string) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(value->text()->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<QByteArray> unwrap(const QByteArray& wrapped) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(pair(), nullptr),
                                                                        EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) != 1)
        return std::nullopt;
    const QByteArray label("zavren-diagnostic:v2");
    void* owned = OPENSSL_memdup(label.constData(), static_cast<size_t>(label.size()));
    if (EVP_PKEY_CTX_set0_rsa_oaep_label(context.get(), owned, static_cast<int>(label.size())) != 1) {
        OPENSSL_free(owned);
        return std::nullopt;
    }
    QByteArray out(512, '\0');
    size_t length = static_cast<size_t>(out.size());
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                         reinterpret_cast<const unsigned char*>(wrapped.constData()),
                         static_cast<size_t>(wrapped.size())) != 1)
        return std::nullopt;
    out.resize(static_cast<qsizetype>(length));
    return out;
}

}  // namespace

QString DiagnosticTestKey::publicPem() {
    return pemOf(pair());
}

QString DiagnosticTestKey::freshPublicPem(int bits) {
    Key key(EVP_RSA_gen(static_cast<unsigned>(bits)), EVP_PKEY_free);
    return pemOf(key.get());
}

std::optional<DiagnosticTestKey::Opened> DiagnosticTestKey::open(const QByteArray& line) {
    QByteArray text = line;
    if (text.endsWith('\n')) text.chop(1);
    JSONObject object;
    try {
        object = JSONObject::decode(text);
    } catch (...) {
        return std::nullopt;
    }
    const std::set<QString> expected = {"alg", "channel", "data", "keyId", "nonce", "recipient", "tag", "v", "wrappedKey"};
    std::set<QString> keys;
    for (const auto& [name, value] : object) keys.insert(name);
    if (keys != expected) return std::nullopt;
    const JSONValue* v = object.value("v");
    if (v->kind() != JSONValue::Kind::integer || v->int64() != 2) return std::nullopt;
    for (const char* name : {"alg", "channel", "keyId", "recipient", "wrappedKey"}) {
        if (object.value(QString::fromLatin1(name))->kind() != JSONValue::Kind::string) return std::nullopt;
    }
    const auto wrapped = base64(object, "wrappedKey");
    const auto nonce = base64(object, "nonce");
    const auto tag = base64(object, "tag");
    const auto data = base64(object, "data");
    if (!wrapped || !nonce || !tag || !data || nonce->size() != 12 || tag->size() != 16) return std::nullopt;
    const auto key = unwrap(*wrapped);
    if (!key || key->size() != 32) return std::nullopt;
    const QByteArray associated = CommerceCrypto::arrayData(
        {JSONValue("zavren-diagnostic"), JSONValue(2), *object.value("alg"), *object.value("recipient"),
         *object.value("channel"), *object.value("keyId"), *object.value("wrappedKey")});

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray plain(data->size(), '\0');
    int written = 0;
    int extra = 0;
    QByteArray tagCopy = *tag;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->constData()),
                           reinterpret_cast<const unsigned char*>(nonce->constData())) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(associated.constData()),
                          static_cast<int>(associated.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                          reinterpret_cast<const unsigned char*>(data->constData()), static_cast<int>(data->size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tagCopy.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &extra) != 1)
        return std::nullopt;
    plain.resize(written + extra);
    return Opened{plain, *key};
}
