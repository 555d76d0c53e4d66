#pragma once
// The signed manifest of one release model: the files that make up the model version, each with its
// size and SHA-256. It travels as a compact JWS (typ "zavren-model-manifest+jws") signed by one of the
// configured manifest keys; nothing of it is used before verify() has passed every rule.
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "ZuvuruvUdar/ServiceConfiguration.h"

struct EncryptedModelManifest {
    static constexpr const char* type = "zavren-model-manifest+jws";
    static constexpr qsizetype maximumTokenBytes = 900000;
    static constexpr qsizetype maximumFiles = 2048;
    static constexpr std::int64_t maximumFutureIssue = 60;
    static constexpr std::int64_t maximumLifetime = 604800;
    static constexpr qsizetype maximumPathCharacters = 240;
    static constexpr std::int64_t maximumFileBytes = 68719476736LL;    // 2^36
    static constexpr std::int64_t maximumTotalBytes = 137438953472LL;  // 2^37

    struct File {
        QString id;      // also the file's name in the model cache
        QString path;    // relative, "/" between levels
        std::int64_t bytes = 0;
        QString sha256;  // 64 lower-case hexadecimal digits

        friend bool operator==(const File&, const File&) = default;
    };

    std::int64_t schemaVersion = 0;
    QString modelId;
    QString modelVersion;
    QString platform;
    QString architecture;
    std::int64_t issuedAt = 0;
    std::optional<std::int64_t> expiresAt;
    std::vector<File> files;

    // The sum of the files' sizes; at most 2^37 for a verified manifest.
    std::int64_t totalBytes() const;

    // Checks the token (signature through CommerceCrypto::verifyJWS, whose failures pass unchanged), reads
    // the payload (JsonDecodeError when a member is missing or of the wrong type) and applies the rules in
    // order: schema 1 or 2; the expected model's id and version; platform "linux" and the configured
    // architecture; issue time 1..now+60; 1..2048 files; schema 2 with "expiresAt" present and null, or
    // schema 1 with now < expiry, issue < expiry and a lifetime of at most 7 days; per file an id of
    // 1..128 of [A-Za-z0-9._-] unique even ignoring case (ids become file names on file systems that may
    // fold case), a path of 1..240 of [A-Za-z0-9_./-] whose pieces are neither empty nor begin with ".",
    // unique ignoring case and not inside another file's path, 1..2^36 bytes, a lower-case digest, and a
    // total of at most 2^37. A rule that fails throws CommerceError::invalidResponse(). No side effect.
    static EncryptedModelManifest verify(const QString& token, const ServiceConfiguration::Release::Model& expected,
                                         const ServiceConfiguration& configuration, std::int64_t now);
    // The system clock's current Unix second.
    static std::int64_t currentTime();

    static EncryptedModelManifest fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    friend bool operator==(const EncryptedModelManifest&, const EncryptedModelManifest&) = default;
};
