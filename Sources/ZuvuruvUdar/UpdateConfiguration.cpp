#include "ZuvuruvUdar/UpdateConfiguration.h"

#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UrlComponents.h"

#include <QUrl>

namespace {

void require(bool condition) {
    if (!condition) throw CommerceError::invalidConfiguration();
}

// The extension of the path's last segment, lower-cased ("" when it has none).
QString pathExtension(const QString& path) {
    const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot <= 0) return {};
    return segment.mid(dot + 1).toLower();
}

bool downloadableFile(const QString& path) {
    static const QStringList extensions = {QStringLiteral("dmg"), QStringLiteral("pkg"), QStringLiteral("zip")};
    return extensions.contains(pathExtension(path));
}

}  // namespace

void UpdateConfiguration::validate() const {
    require(productType == QString::fromLatin1(AppBuild::updateProduct));
    require(bundleIdentifier == QString::fromLatin1(AppBuild::bundleIdentifier));
    require(!downloadOrigins.isEmpty() && downloadOrigins.size() <= maximumDownloadOrigins);
    for (const QString& origin : downloadOrigins) require(ServiceConfiguration::httpsOrigin(origin).has_value());
}

bool UpdateConfiguration::allowsDownload(const QString& text) const {
    const std::optional<UrlComponents> url = UrlComponents::parse(text);
    if (!url || url->scheme != u"https") return false;
    if (url->user || url->password || url->fragment) return false;
    if (!url->host || url->host->isEmpty()) return false;
    if (!downloadableFile(url->path)) return false;
    if (!restrictsDownloadOrigins()) return true;
    QString origin = QStringLiteral("https://") + url->host->toLower();
    if (url->port && *url->port != 443) origin += u':' + QString::number(*url->port);
    for (const QString& allowed : downloadOrigins) {
        if (ServiceConfiguration::httpsOrigin(allowed) == origin) return true;
    }
    return false;
}

bool UpdateConfiguration::allowsDownload(const QUrl& url) const {
    return url.isValid() && allowsDownload(url.toString(QUrl::FullyEncoded));
}

UpdateConfiguration UpdateConfiguration::fromJson(const nlohmann::json& json) {
    const JsonObjectReader reader(json, "");
    UpdateConfiguration configuration;
    configuration.productType = reader.string("productType");
    configuration.bundleIdentifier = reader.string("bundleIdentifier");
    configuration.downloadOrigins = reader.stringList("downloadOrigins");
    configuration.enforceDownloadOriginAllowlist = reader.optionalBoolean("enforceDownloadOriginAllowlist");
    return configuration;
}

UpdateConfiguration UpdateConfiguration::decode(const QByteArray& bytes) {
    return fromJson(parseJsonStrict(bytes));
}

nlohmann::json UpdateConfiguration::toJson() const {
    nlohmann::json json = {{"productType", productType.toStdString()},
                           {"bundleIdentifier", bundleIdentifier.toStdString()},
                           {"downloadOrigins", jsonFromStringList(downloadOrigins)}};
    if (enforceDownloadOriginAllowlist) json["enforceDownloadOriginAllowlist"] = *enforceDownloadOriginAllowlist;
    return json;
}
