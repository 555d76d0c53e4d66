#pragma once
// Throw-away TLS credentials for the stand-in web service, made once per test binary with OpenSSL's X509
// API and never written anywhere: a test certificate authority, a server certificate it signs for
// 127.0.0.1 and localhost (one day), one it signs for another host only, and one signed by a second,
// untrusted authority.
#include <QByteArray>
#include <QSslConfiguration>

#include <string>

struct TestServerCredentials {
    std::string certificatePem;
    std::string privateKeyPem;
};

class TestCertificates {
  public:
    static const TestCertificates& shared();

    const QByteArray& authorityPem() const { return authorityPem_; }
    const TestServerCredentials& trusted() const { return trusted_; }
    const TestServerCredentials& otherHost() const { return otherHost_; }
    const TestServerCredentials& foreignAuthority() const { return foreignAuthority_; }

    // The system's TLS defaults with exactly the test authority as trust root.
    QSslConfiguration sslConfiguration() const;

  private:
    TestCertificates();

    QByteArray authorityPem_;
    TestServerCredentials trusted_;
    TestServerCredentials otherHost_;
    TestServerCredentials foreignAuthority_;
};

// A fresh Ed25519 key pair in PEM: the public half for the configuration's manifest keys.
struct TestSigningKey {
    std::string publicKeyPem;
    std::string privateKeyPem;
    static TestSigningKey make();
};
