#pragma once
// Seals one plaintext diagnostic record into one self-contained encrypted line that only the service can
// read: AES-256-GCM under a key drawn once per cipher, that key wrapped with RSA-OAEP (SHA-256, MGF1-SHA-256,
// label "zavren-diagnostic:v2") under the service's public key and carried in every line. Nothing in the
// application can open a line again.
#include <QByteArray>
#include <QString>

#include <array>

class DiagnosticCipher {
  public:
    static constexpr const char* algorithm = "RSA-OAEP-256+A256GCM";
    static constexpr const char* scheme = "zavren-diagnostic";
    static constexpr const char* oaepLabel = "zavren-diagnostic:v2";
    static constexpr int version = 2;
    static constexpr qsizetype maximumPlaintext = 4096;

    // Reads the PEM of an RSA SubjectPublicKeyInfo of at least 3072 bits and prepares the key, its id and
    // its wrapped form. Any defect throws CommerceError::invalidConfiguration().
    explicit DiagnosticCipher(const QString& pem);
    ~DiagnosticCipher();
    DiagnosticCipher(DiagnosticCipher&& other) noexcept;
    DiagnosticCipher& operator=(DiagnosticCipher&& other) noexcept;
    DiagnosticCipher(const DiagnosticCipher&) = delete;
    DiagnosticCipher& operator=(const DiagnosticCipher&) = delete;

    // One line: a compact JSON object of nine members with sorted keys, then a line feed. A channel other
    // than "app", "backend" or "capture", or a plaintext over 4096 bytes, throws
    // CommerceError::invalidResponse().
    QByteArray encrypt(const QByteArray& plaintext, const QString& channel) const;

    static bool acceptedChannel(const QString& channel);

    // SHA-256 (hex) of the SubjectPublicKeyInfo bytes.
    const QString& recipient() const { return recipient_; }
    // The first 32 hex digits of SHA-256 of the key bytes.
    const QString& keyID() const { return keyID_; }
    // Standard base64 of the RSA ciphertext of the key bytes.
    const QString& wrappedKey() const { return wrappedKey_; }

  private:
    std::array<unsigned char, 32> key_{};
    QString recipient_;
    QString keyID_;
    QString wrappedKey_;
};
