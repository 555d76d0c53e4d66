#pragma once
// The update configuration shipped beside the application ("UpdateConfiguration.json"): the product the
// update check asks about, the bundle a release must belong to and the https origins update downloads
// may be opened from. It is validated before the update service is built and before every release record
// is read; every download address passes allowsDownload before the system is asked to open it.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

class QUrl;

struct UpdateConfiguration {
    static constexpr qsizetype maximumDownloadOrigins = 16;

    QString productType;
    QString bundleIdentifier;
    QStringList downloadOrigins;
    // Absent or true keeps the origin allow-list on; only false turns it off.
    std::optional<bool> enforceDownloadOriginAllowlist;

    bool restrictsDownloadOrigins() const { return enforceDownloadOriginAllowlist.value_or(true); }

    // Throws CommerceError::invalidConfiguration() at the first rule that fails. The allow-list switch
    // does not relax it: the origins must be valid even when they are not enforced.
    void validate() const;

    // Whether the application may open `url` as an update download: https without user, password or
    // fragment, a host, a dmg, pkg or zip file, and (with the allow-list on) one of the origins.
    bool allowsDownload(const QString& url) const;
    bool allowsDownload(const QUrl& url) const;

    // Strict decoding (the three required members present and of their type, the switch optional);
    // throws JsonDecodeError.
    static UpdateConfiguration fromJson(const nlohmann::json& json);
    static UpdateConfiguration decode(const QByteArray& bytes);
    // Writes the switch only when it has a value.
    nlohmann::json toJson() const;

    friend bool operator==(const UpdateConfiguration&, const UpdateConfiguration&) = default;
};
