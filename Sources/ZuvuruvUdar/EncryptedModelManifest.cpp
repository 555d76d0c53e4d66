#include "ZuvuruvUdar/EncryptedModelManifest.h"

#include <QDateTime>
#include <QSet>

#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

bool asciiAlphanumeric(char16_t u) {
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

bool fileIdentifier(const QString& id) {
    if (id.isEmpty() || id.size() > 128) return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        if (!asciiAlphanumeric(u) && u != '.' && u != '_' && u != '-') return false;
    }
    return true;
}

bool pathCharacters(const QString& path) {
    if (path.isEmpty()) return false;
    for (QChar c : path) {
        const char16_t u = c.unicode();
        if (!asciiAlphanumeric(u) && u != '_' && u != '.' && u != '/' && u != '-') return false;
    }
    return true;
}

bool lowerHexDigest(const QString& digest) {
    if (digest.size() != 64) return false;
    for (QChar c : digest) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))) return false;
    }
    return true;
}

// No empty piece, no hidden name (which also covers "." and "..").
bool safePieces(const QString& path) {
    for (const QString& piece : path.split(QLatin1Char('/'))) {
        if (piece.isEmpty() || piece.startsWith(QLatin1Char('.'))) return false;
    }
    return true;
}

void require(bool rule) {
    if (!rule) throw CommerceError::invalidResponse();
}

EncryptedModelManifest::File fileFromJson(const nlohmann::json& json, const std::string& path) {
    const JsonObjectReader reader(json, path);
    return {reader.string("id"), reader.string("path"), reader.int64("bytes"), reader.string("sha256")};
}

}  // namespace

std::int64_t EncryptedModelManifest::totalBytes() const {
    std::int64_t total = 0;
    for (const File& file : files) total += file.bytes;
    return total;
}

std::int64_t EncryptedModelManifest::currentTime() {
    return QDateTime::currentSecsSinceEpoch();
}

EncryptedModelManifest EncryptedModelManifest::fromJson(const nlohmann::json& json) {
    const JsonObjectReader reader(json, "");
    EncryptedModelManifest manifest;
    manifest.schemaVersion = reader.int64("schemaVersion");
    manifest.modelId = reader.string("modelId");
    manifest.modelVersion = reader.string("modelVersion");
    manifest.platform = reader.string("platform");
    manifest.architecture = reader.string("architecture");
    manifest.issuedAt = reader.int64("issuedAt");
    manifest.expiresAt = reader.optionalInt64("expiresAt");
    manifest.files = reader.list<File>("files", fileFromJson);
    return manifest;
}

nlohmann::json EncryptedModelManifest::toJson() const {
    nlohmann::json files_ = nlohmann::json::array();
    for (const File& file : files) {
        files_.push_back({{"id", jsonFromString(file.id)},
                          {"path", jsonFromString(file.path)},
                          {"bytes", file.bytes},
                          {"sha256", jsonFromString(file.sha256)}});
    }
    nlohmann::json json = {{"schemaVersion", schemaVersion},
                           {"modelId", jsonFromString(modelId)},
                           {"modelVersion", jsonFromString(modelVersion)},
                           {"platform", jsonFromString(platform)},
                           {"architecture", jsonFromString(architecture)},
                           {"issuedAt", issuedAt},
                           {"files", files_}};
    json["expiresAt"] = expiresAt ? nlohmann::json(*expiresAt) : nlohmann::json(nullptr);
    return json;
}

EncryptedModelManifest EncryptedModelManifest::verify(const QString& token,
                                                      const ServiceConfiguration::Release::Model& expected,
                                                      const ServiceConfiguration& configuration, std::int64_t now) {
    const JSONObject payload = CommerceCrypto::verifyJWS(token, QString::fromLatin1(type), configuration.manifestKeys,
                                                         maximumTokenBytes);
    const EncryptedModelManifest manifest = fromJson(payload.toJson());
    require(manifest.schemaVersion == 1 || manifest.schemaVersion == 2);
    require(manifest.modelId == expected.modelId);
    require(manifest.modelVersion == expected.modelVersion);
    require(manifest.platform == BuildPlatform::operatingSystem());
    require(manifest.architecture == configuration.architecture);
    require(manifest.issuedAt >= 1 && manifest.issuedAt <= now + maximumFutureIssue);
    require(!manifest.files.empty() && static_cast<qsizetype>(manifest.files.size()) <= maximumFiles);
    if (manifest.schemaVersion == 2) {
        const JSONValue* expiry = payload.value(QStringLiteral("expiresAt"));
        require(expiry != nullptr && expiry->isNull());
    } else {
        require(manifest.expiresAt.has_value());
        const std::int64_t expiresAt = *manifest.expiresAt;
        require(now < expiresAt && manifest.issuedAt < expiresAt &&
                expiresAt - manifest.issuedAt <= maximumLifetime);
    }
    QSet<QString> ids;
    QSet<QString> paths;
    std::int64_t total = 0;
    for (const File& file : manifest.files) {
        require(fileIdentifier(file.id));
        const QString foldedId = file.id.toLower();
        require(!ids.contains(foldedId));
        ids.insert(foldedId);
        require(file.path.size() <= maximumPathCharacters && pathCharacters(file.path) && safePieces(file.path));
        const QString foldedPath = file.path.toLower();
        require(!paths.contains(foldedPath));
        paths.insert(foldedPath);
        require(file.bytes >= 1 && file.bytes <= maximumFileBytes);
        require(lowerHexDigest(file.sha256));
        total += file.bytes;
        require(total <= maximumTotalBytes);
    }
    for (const QString& path : paths) {
        const QStringList pieces = path.split(QLatin1Char('/'));
        QString ancestor;
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            ancestor += (i == 0 ? QString() : QStringLiteral("/")) + pieces[i];
            require(!paths.contains(ancestor));
        }
    }
    return manifest;
}
