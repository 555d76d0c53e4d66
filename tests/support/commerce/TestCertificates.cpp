#include "commerce/TestCertificates.h"

#include <QSslCertificate>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace certificates {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key ellipticKey() {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    require(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// issuer == nullptr: self-signed.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
                            EVP_PKEY* issuerKey, const char* subjectAltName) {
    Certificate certificate(X509_new(), &X509_free);
    X509* cert = certificate.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -300);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_authority_key_identifier, "keyid");
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, subjectAltName);
    }
    require(X509_sign(cert, issuer ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return certificate;
}

std::string certificatePem(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    require(PEM_write_bio_X509(bio.get(), certificate) == 1, "certificate PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string privateKeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    require(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string publicKeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    require(PEM_write_bio_PUBKEY(bio.get(), key) == 1, "public key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

TestServerCredentials serverCredentials(X509* authority, EVP_PKEY* authorityKey, long serial,
                                        const char* subjectAltName) {
    Key key = ellipticKey();
    Certificate certificate =
        makeCertificate(key.get(), "Vintra stand-in service", serial, authority, authorityKey, subjectAltName);
    return {certificatePem(certificate.get()), privateKeyPem(key.get())};
}

}  // namespace certificates

using namespace certificates;

const TestCertificates& TestCertificates::shared() {
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates() {
    Key authorityKey = ellipticKey();
    Certificate authority = makeCertificate(authorityKey.get(), "Vintra test authority", 1, nullptr, nullptr, nullptr);
    authorityPem_ = QByteArray::fromStdString(certificatePem(authority.get()));
    trusted_ = serverCredentials(authority.get(), authorityKey.get(), 2, "IP:127.0.0.1,DNS:localhost");
    otherHost_ = serverCredentials(authority.get(), authorityKey.get(), 3, "DNS:other-host.invalid");
    Key strangerKey = ellipticKey();
    Certificate stranger = makeCertificate(strangerKey.get(), "Untrusted authority", 1, nullptr, nullptr, nullptr);
    foreignAuthority_ = serverCredentials(stranger.get(), strangerKey.get(), 4, "IP:127.0.0.1,DNS:localhost");
}

QSslConfiguration TestCertificates::sslConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromData(authorityPem_, QSsl::Pem));
    return configuration;
}

TestSigningKey TestSigningKey::make() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    require(key != nullptr, "Ed25519 key");
    return {certificates::publicKeyPem(key.get()), certificates::privateKeyPem(key.get())};
}
