#include "Services/DebugHTTPLog.h"

#include <unistd.h>

#include <mutex>

#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

constexpr qsizetype kMaxPayloadBytes = 65536;
constexpr qsizetype kMaxSummaryCharacters = 8000;
constexpr qsizetype kMaxStringCharacters = 500;
constexpr size_t kMaxArrayItems = 30;
constexpr int kMaxDepth = 11;

const QSet<QString>& redactedKeys() {
    static const QSet<QString> keys = {"password",
                                       "newpassword",
                                       "oldpassword",
                                       "accesstoken",
                                       "logintoken",
                                       "token",
                                       "authorization",
                                       "cookie",
                                       "setcookie",
                                       "verifycode",
                                       "verificationcode",
                                       "sessionid",
                                       "signedmanifest",
                                       "jws",
                                       "modelid",
                                       "modelids",
                                       "modelversion",
                                       "downloadurl",
                                       "url",
                                       "filename",
                                       "path",
                                       "digest",
                                       "previoussummary",
                                       "sourcesummary",
                                       "translationsummary",
                                       "coursetitle",
                                       "raw",
                                       "transcript",
                                       "source",
                                       "translation",
                                       "text",
                                       "messages",
                                       "content",
                                       "audio",
                                       "email",
                                       "username",
                                       "nickname",
                                       "uid",
                                       "userid",
                                       "accountid",
                                       "extra"};
    return keys;
}

QString normalisedKey(const QString& key) {
    QString out;
    for (QChar c : key.toLower())
        if (c.isLetterOrNumber()) out.append(c);
    return out;
}

bool redacted(const QString& key) {
    const QString normal = normalisedKey(key);
    return redactedKeys().contains(normal) || normal.contains("secret") || normal.contains("password") ||
           normal.contains("token") || normal.contains("signature");
}

std::mutex& outputLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

const QSet<QString>& DebugHTTPLog::routes() {
    static const QSet<QString> known = {
        "/health",
        "/v1/warmup",
        "/v1/asr-ast",
        "/v1/summarize",
        "/v1/summary-digest",
        "/v1/summary-live",
        "/v1/summary-release",
        "/v1/translate/stream",
        "/models/download",
        "/zavren/models/manifest",
        "/VuriroDove/login",
        "/VuriroDove/logout",
        "/VuriroDove/userExist",
        "/VuriroDove/slideVerify",
        "/VuriroDove/getVerifyCode",
        "/VuriroDove/checkVerifyCode",
        "/VuriroDove/resetPassword",
        "/VuriroDove/getAccessToken",
        "/VuriroDove/getUserInfoByToken",
        "/VuriroDove/getLatestVersion",
        "/gateway/getErrorCode",
        "/statistic/uploadAppLog",
    };
    return known;
}

DebugHTTPLog::DebugHTTPLog(std::optional<QString> method, const QString& path, const QString& scope)
    : id_(canonicalUuidText(freshUuid())) {
    started_.start();
    method_ = method && (*method == "GET" || *method == "POST" || *method == "WS") ? *method
                                                                                   : QStringLiteral("HTTP");
    route_ = routes().contains(path) ? path : QStringLiteral("[private-endpoint]");
    scope_ =
        scope == "service" || scope == "inference" || scope == "download" ? scope : QStringLiteral("network");
}

bool DebugHTTPLog::prints() const {
    return scope_ == "service" && route_ == "/VuriroDove/login";
}

QString DebugHTTPLog::line(const QString& message) const {
    return QStringLiteral("[Network][%1][%2] %3 %4 %5 elapsed=%6ms\n")
        .arg(scope_, id_, method_, route_, message)
        .arg(started_.elapsed());
}

void DebugHTTPLog::emitMessage(const QString& message) const {
    if (!prints()) return;
    QByteArray bytes = line(message).toUtf8();
    std::lock_guard guard(outputLock());
    ssize_t ignored = ::write(STDERR_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
    (void)ignored;
}

QString DebugHTTPLog::responseMessage(int status, std::optional<qint64> businessCode) {
    QString message = QStringLiteral("response http=%1").arg(status);
    if (businessCode) message += QStringLiteral(" business=%1").arg(*businessCode);
    return message;
}

void DebugHTTPLog::response(int status, std::optional<qint64> businessCode) const {
    emitMessage(responseMessage(status, businessCode));
}

QString DebugHTTPLog::failureMessage(Failure kind, int networkCode) {
    switch (kind) {
        case Failure::cancelled:
            return QStringLiteral("failure=cancelled");
        case Failure::network:
            return QStringLiteral("failure=url_error(%1)").arg(networkCode);
        case Failure::other:
            break;
    }
    return QStringLiteral("failure=request_failed");
}

void DebugHTTPLog::failure(Failure kind, int networkCode) const {
    emitMessage(failureMessage(kind, networkCode));
}

QString DebugHTTPLog::payload(const std::optional<QByteArray>& body,
                              const std::optional<QString>& contentType) {
    if (!body || body->isEmpty()) return QStringLiteral("<empty>");
    const QString omitted = QStringLiteral("<payload %1 bytes omitted>").arg(body->size());
    if (body->size() > kMaxPayloadBytes) return omitted;
    if (contentType && contentType->toLower().contains("multipart")) return omitted;
    nlohmann::json parsed =
        nlohmann::json::parse(body->constData(), body->constData() + body->size(), nullptr, false);
    if (parsed.is_discarded()) return omitted;
    return sanitizedJSON(parsed);
}

QString DebugHTTPLog::sanitizedJSON(const nlohmann::json& value) {
    // nlohmann's objects are ordered by key, so the dump has its keys sorted.
    std::string text;
    try {
        text = scrub(value, 0).dump();
    } catch (...) {
        return QStringLiteral("<payload omitted>");
    }
    return QString::fromStdString(text).left(kMaxSummaryCharacters);
}

nlohmann::json DebugHTTPLog::scrub(const nlohmann::json& value, int depth) {
    if (depth > kMaxDepth) return "<nested value omitted>";
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            out[it.key()] = redacted(QString::fromStdString(it.key())) ? nlohmann::json("<redacted>")
                                                                       : scrub(it.value(), depth + 1);
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (size_t i = 0; i < value.size() && i < kMaxArrayItems; ++i)
            out.push_back(scrub(value[i], depth + 1));
        return out;
    }
    if (value.is_string()) {
        QString text = ModelDisplayPrivacy::diagnostic(QString::fromStdString(value.get<std::string>()));
        return text.left(kMaxStringCharacters).toStdString();
    }
    return value;
}
