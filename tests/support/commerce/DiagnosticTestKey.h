#pragma once
// The service's half of the diagnostics cipher, for tests: an RSA-3072 key pair made once per test binary,
// and a reader that opens an encrypted diagnostic line as the service would.
#include <QByteArray>
#include <QString>

#include <optional>

namespace DiagnosticTestKey {

// PEM of the public key (SubjectPublicKeyInfo).
QString publicPem();
// PEM of a fresh RSA public key of `bits` bits (for refusals of small keys).
QString freshPublicPem(int bits);

struct Opened {
    QByteArray plaintext;
    QByteArray key;  // the unwrapped AES key
};

// Opens one line (with or without its line feed): exactly the nine members, the key unwrapped with
// OAEP-SHA-256 and the label, the associated-data array rebuilt from the members, the AES-GCM box opened.
// Absent on any failure.
std::optional<Opened> open(const QByteArray& line);

}  // namespace DiagnosticTestKey
