// The reply rules of CommerceHTTP that need no network: the business envelope, the status and code
// mapping, the transport mapping and the token rule.
#include "Services/CommerceHTTP.h"

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/UnicodeText.h"

CommerceError CommerceHTTP::failure(std::int64_t status, const JSONObject&) {
    if (status == 403) return CommerceError::denied();
    if (status == 401) return CommerceError::service(401, L10n::t(QStringLiteral("ui.ec5a662d51129fe1")));
    if (status == 429) return CommerceError::service(429, L10n::t(QStringLiteral("ui.21467cb030339c16")));
    if (status >= 500 && status <= 599)
        return CommerceError::service(status, L10n::t(QStringLiteral("ui.16b072e53490542d")));
    return CommerceError::service(status, L10n::t(QStringLiteral("ui.fcb511db37fbf39b")));
}

CommerceError CommerceHTTP::networkFailure(QNetworkReply::NetworkError error, bool disconnected) {
    if (disconnected) return CommerceError::offline();
    switch (error) {
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ConnectionRefusedError:
            return CommerceError::serverUnreachable();
        case QNetworkReply::RemoteHostClosedError:
            return CommerceError::connectionLost();
        case QNetworkReply::TimeoutError:
            return CommerceError::timedOut();
        default:
            return CommerceError::network();
    }
}

std::optional<std::int64_t> CommerceHTTP::businessCode(const JSONObject& body) {
    if (const JSONValue* code = body.value(QStringLiteral("code")))
        if (auto value = code->int64()) return value;
    if (const JSONValue* code = body.value(QStringLiteral("resultCode")))
        if (auto value = code->int64()) return value;
    return std::nullopt;
}

JSONValue CommerceHTTP::payload(const JSONObject& body) {
    if (body.isEmpty()) throw failure(-1, body);
    const JSONValue* code = body.value(QStringLiteral("code"));
    const JSONValue* resultCode = body.value(QStringLiteral("resultCode"));
    if (code && resultCode && code->int64() != resultCode->int64()) throw CommerceError::invalidResponse();
    const std::optional<std::int64_t> value = businessCode(body);
    if (!value) throw failure(-1, body);
    if (*value != 0) throw failure(*value, body);
    if (const JSONValue* data = body.value(QStringLiteral("data"))) return *data;
    if (const JSONValue* content = body.value(QStringLiteral("content"))) return *content;
    throw CommerceError::invalidResponse();
}

bool CommerceHTTP::acceptedToken(const QString& token) {
    if (token.isEmpty() || graphemeCount(token) > 16384) return false;
    for (char32_t scalar : token.toStdU32String()) {
        if (scalar < 0x20 || scalar == 0x7F || isWhiteSpace(scalar)) return false;
    }
    return true;
}
