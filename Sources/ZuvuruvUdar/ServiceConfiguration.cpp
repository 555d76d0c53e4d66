#include "ZuvuruvUdar/ServiceConfiguration.h"

#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/RegexText.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UrlComponents.h"

namespace {

constexpr qsizetype maximumAllowedOrigins = 32;

void require(bool condition) {
    if (!condition) throw CommerceError::invalidConfiguration();
}

QString originOf(const UrlComponents& url) {
    QString origin = QStringLiteral("https://") + url.host->toLower();
    if (url.port && *url.port != 443) origin += u':' + QString::number(*url.port);
    return origin;
}

bool validPathPrefix(const std::optional<QString>& prefix) {
    static const QRegularExpression pattern =
        wholeTextPattern(QStringLiteral("/[A-Za-z][A-Za-z0-9_-]{0,63}"));
    return !prefix || prefix->isEmpty() || matchesWholeText(pattern, *prefix);
}

void validateModel(const ServiceConfiguration::Release::Model& model) {
    require(ServiceConfiguration::identifier(model.productId));
    require(ServiceConfiguration::identifier(model.modelId));
    require(ServiceConfiguration::identifier(model.modelVersion));
    const QString& kind = model.entry.kind;
    require(kind == u"file" || kind == u"directory");
    if (kind == u"file") require(ServiceConfiguration::identifier(model.entry.fileId.value_or(QString())));
}

// JSON ---------------------------------------------------------------------------------------------------

ServiceConfiguration::Release::Entry entryFromJson(const nlohmann::json& json, const std::string& path) {
    const JsonObjectReader reader(json, path);
    return {reader.string("kind"), reader.optionalString("fileId")};
}

ServiceConfiguration::Release::Model modelFromJson(const nlohmann::json& json, const std::string& path) {
    const JsonObjectReader reader(json, path);
    return {reader.string("productId"), reader.string("modelId"), reader.string("modelVersion"),
            reader.decode("entry", entryFromJson)};
}

ServiceConfiguration::Release releaseFromJson(const nlohmann::json& json, const std::string& path) {
    const JsonObjectReader reader(json, path);
    ServiceConfiguration::Release release;
    release.engineKind = reader.string("engineKind");
    release.primary = reader.decode("primary", modelFromJson);
    release.companion = reader.decodeOptional("companion", modelFromJson);
    release.partialTranslation = reader.decodeOptional("partialTranslation", modelFromJson);
    release.realtime = reader.decodeOptional("realtime", modelFromJson);
    return release;
}

std::map<QString, QString> stringMapFromJson(const nlohmann::json& json, const std::string& path) {
    if (!json.is_object()) throw JsonDecodeError(path, "expected an object");
    std::map<QString, QString> map;
    for (auto it = json.begin(); it != json.end(); ++it) {
        map.emplace(QString::fromStdString(it.key()), jsonToString(it.value(), path + "." + it.key()));
    }
    return map;
}

nlohmann::json entryToJson(const ServiceConfiguration::Release::Entry& entry) {
    nlohmann::json json = {{"kind", entry.kind.toStdString()}};
    if (entry.fileId) json["fileId"] = entry.fileId->toStdString();
    return json;
}

nlohmann::json modelToJson(const ServiceConfiguration::Release::Model& model) {
    return {{"productId", model.productId.toStdString()},
            {"modelId", model.modelId.toStdString()},
            {"modelVersion", model.modelVersion.toStdString()},
            {"entry", entryToJson(model.entry)}};
}

}  // namespace

std::vector<std::pair<QString, ServiceConfiguration::Release::Model>> ServiceConfiguration::Release::models()
    const {
    std::vector<std::pair<QString, Model>> list = {{QStringLiteral("primary"), primary}};
    if (companion) list.emplace_back(QStringLiteral("companion"), *companion);
    if (partialTranslation) list.emplace_back(QStringLiteral("partialTranslation"), *partialTranslation);
    if (realtime) list.emplace_back(QStringLiteral("realtime"), *realtime);
    return list;
}

const QStringList& ServiceConfiguration::builtInBrowserLoginOrigins() {
    static const QStringList origins = {
        QStringLiteral("https://account.vintraoffline.invalid:8806"),
        QStringLiteral("https://account.hkdev.vintraoffline.invalid:8806"),
    };
    return origins;
}

void ServiceConfiguration::validate() const {
    require(httpsOrigin(apiOrigin).has_value());
    // The models to install must be built for the processor this program runs on.
    require(architecture == BuildPlatform::architecture());
    require(!manifestKeys.empty());
    require(!allowedOrigins.isEmpty() && allowedOrigins.size() <= maximumAllowedOrigins);
    for (const QString& origin : allowedOrigins) require(httpsOrigin(origin).has_value());
    require(builtInBrowserLoginOrigins().contains(browserLoginOrigin));
    require(validPathPrefix(apiPathPrefix));
    for (const auto& [role, model] : release.models()) validateModel(model);
    for (const auto& [keyId, pem] : manifestKeys) CommerceCrypto::ed25519Key(pem);
}

std::optional<QString> ServiceConfiguration::httpsOrigin(const QString& text) {
    const std::optional<UrlComponents> url = UrlComponents::parse(text);
    if (!url || url->scheme != u"https" || !url->host) return std::nullopt;
    if (url->user || url->password || url->query || url->fragment) return std::nullopt;
    if (!url->path.isEmpty() && url->path != u"/") return std::nullopt;
    return originOf(*url);
}

bool ServiceConfiguration::isTrustedDownload(const QString& text) const {
    const std::optional<UrlComponents> url = UrlComponents::parse(text);
    if (!url || url->scheme != u"https") return false;
    if (url->user || url->password || url->fragment) return false;
    if (!url->host) return false;
    const QString origin = originOf(*url);
    for (const QString& allowed : allowedOrigins) {
        if (httpsOrigin(allowed) == origin) return true;
    }
    return false;
}

bool ServiceConfiguration::identifier(const QString& text) {
    static const QRegularExpression pattern = wholeTextPattern(QStringLiteral("[A-Za-z0-9._-]{1,128}"));
    return matchesWholeText(pattern, text);
}

ServiceConfiguration ServiceConfiguration::fromJson(const nlohmann::json& json) {
    const JsonObjectReader reader(json, "");
    ServiceConfiguration configuration;
    configuration.apiOrigin = reader.string("apiOrigin");
    configuration.architecture = reader.string("architecture");
    configuration.manifestKeys = reader.decode("manifestKeys", stringMapFromJson);
    configuration.allowedOrigins = reader.stringList("allowedOrigins");
    configuration.apiPathPrefix = reader.optionalString("apiPathPrefix");
    configuration.browserLoginOrigin = reader.string("browserLoginOrigin");
    configuration.release = reader.decode("release", releaseFromJson);
    return configuration;
}

ServiceConfiguration ServiceConfiguration::decode(const QByteArray& bytes) {
    return fromJson(parseJsonStrict(bytes));
}

nlohmann::json ServiceConfiguration::toJson() const {
    nlohmann::json keys = nlohmann::json::object();
    for (const auto& [keyId, pem] : manifestKeys) keys[keyId.toStdString()] = pem.toStdString();
    nlohmann::json releaseJson = {{"engineKind", release.engineKind.toStdString()},
                                  {"primary", modelToJson(release.primary)}};
    if (release.companion) releaseJson["companion"] = modelToJson(*release.companion);
    if (release.partialTranslation)
        releaseJson["partialTranslation"] = modelToJson(*release.partialTranslation);
    if (release.realtime) releaseJson["realtime"] = modelToJson(*release.realtime);
    nlohmann::json json = {{"apiOrigin", apiOrigin.toStdString()},
                           {"architecture", architecture.toStdString()},
                           {"manifestKeys", keys},
                           {"allowedOrigins", jsonFromStringList(allowedOrigins)},
                           {"browserLoginOrigin", browserLoginOrigin.toStdString()},
                           {"release", releaseJson}};
    if (apiPathPrefix) json["apiPathPrefix"] = apiPathPrefix->toStdString();
    return json;
}
