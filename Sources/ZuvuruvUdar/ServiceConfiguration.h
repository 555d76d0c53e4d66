#pragma once
// The fixed description of the maker's web service and of the model release the application installs:
// the API origin, the keys that sign the model manifest, the origins model files may come from, the
// browser sign-in origin and the release's models by role. Decoded from the resource
// "ServiceConfiguration.<environment>.json", checked by validate() before anything uses it, immutable after.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <utility>
#include <vector>

struct ServiceConfiguration {
    struct Release {
        struct Entry {
            QString kind;  // "file" or "directory"
            std::optional<QString> fileId;

            friend bool operator==(const Entry&, const Entry&) = default;
        };
        struct Model {
            QString productId;
            QString modelId;
            QString modelVersion;
            Entry entry;

            friend bool operator==(const Model&, const Model&) = default;
        };

        QString engineKind;
        Model primary;
        std::optional<Model> companion;
        std::optional<Model> partialTranslation;
        std::optional<Model> realtime;

        // The present models paired with their role names, in the order "primary", "companion",
        // "partialTranslation", "realtime".
        std::vector<std::pair<QString, Model>> models() const;

        friend bool operator==(const Release&, const Release&) = default;
    };

    QString apiOrigin;
    QString architecture;
    std::map<QString, QString> manifestKeys;  // key identifier -> PEM text of an Ed25519 public key
    QStringList allowedOrigins;
    std::optional<QString> apiPathPrefix;
    QString browserLoginOrigin;
    Release release;

    // Throws CommerceError::invalidConfiguration() at the first rule that fails.
    void validate() const;

    // The normalised https origin ("https://" + lower-case host + ":port" unless 443) of a text that is a
    // bare https origin (no user, password, query or fragment; path empty or "/"), else absent. The
    // scheme and host are read as written.
    static std::optional<QString> httpsOrigin(const QString& text);
    // True when the download URL is https without user, password or fragment and its origin is one of
    // allowedOrigins (a query and any path are allowed, so signed links pass).
    bool isTrustedDownload(const QString& url) const;
    // 1 to 128 characters, each an ASCII letter, digit, ".", "_" or "-".
    static bool identifier(const QString& text);

    // The two sign-in origins this program accepts: the production and the development service's.
    static const QStringList& builtInBrowserLoginOrigins();

    // Strict decoding (required members present and of their type, optional ones may be missing or null,
    // unknown members ignored); throws JsonDecodeError.
    static ServiceConfiguration fromJson(const nlohmann::json& json);
    static ServiceConfiguration decode(const QByteArray& bytes);
    nlohmann::json toJson() const;

    friend bool operator==(const ServiceConfiguration&, const ServiceConfiguration&) = default;
};
