#include "ZuvuruvUdar/AccountSession.h"

#include <QRegularExpression>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/RegexText.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

// A string member, or an integer member's decimal text; none for other kinds.
std::optional<QString> optionalText(const JSONObject& data, const char* key) {
    const JSONValue* member = data.value(QString::fromLatin1(key));
    if (!member) return std::nullopt;
    if (member->kind() != JSONValue::Kind::string && member->kind() != JSONValue::Kind::integer) return std::nullopt;
    return member->text();
}

std::int64_t replyCode(const JSONObject& reply) {
    for (const char* key : {"code", "resultCode"}) {
        if (const JSONValue* member = reply.value(QString::fromLatin1(key)))
            if (auto code = member->int64()) return *code;
    }
    return -1;
}

}  // namespace

bool AccountSession::acceptedUid(const QString& uid) {
    static const QRegularExpression pattern = wholeTextPattern(QStringLiteral("[1-9][0-9]{0,18}"));
    if (!matchesWholeText(pattern, uid)) return false;
    bool fits = false;
    uid.toLongLong(&fits);
    return fits;
}

bool AccountSession::acceptedAccessToken(const QString& token) {
    if (token.isEmpty() || token.toUtf8().size() > maximumTokenBytes) return false;
    for (char32_t scalar : token.toStdU32String()) {
        if (scalar < 0x20 || scalar == 0x7F || isWhiteSpace(scalar)) return false;
    }
    return true;
}

AccountSession AccountSession::parse(const JSONObject& reply, const QString& fallbackName) {
    const std::int64_t code = replyCode(reply);
    if (code != 0) throw CommerceError::service(code, L10n::t(QStringLiteral("ui.8389d8be31c0eb9a")));
    const JSONValue* dataMember = reply.value(QStringLiteral("data"));
    const std::optional<JSONObject> data = dataMember ? dataMember->object() : std::nullopt;
    if (!data) throw CommerceError::invalidResponse();
    AccountSession session;
    session.identity.uid = data->string(QStringLiteral("uid"));
    if (!acceptedUid(session.identity.uid)) throw CommerceError::invalidResponse();
    session.accessToken = data->string(QStringLiteral("accessToken"));
    if (!acceptedAccessToken(session.accessToken)) throw CommerceError::invalidResponse();
    session.identity.userName = optionalText(*data, "userName").value_or(fallbackName);
    session.identity.nickname =
        graphemePrefix(optionalText(*data, "nickname").value_or(QString()), maximumNicknameCharacters);
    session.identity.email = optionalText(*data, "email").value_or(fallbackName);
    session.loginToken = optionalText(*data, "loginToken");
    session.savedAt = Instant::now();
    return session;
}

bool AccountSession::wellFormed() const {
    return acceptedUid(identity.uid) && acceptedAccessToken(accessToken) &&
           graphemeCount(identity.nickname) <= maximumNicknameCharacters;
}

nlohmann::json AccountSession::toJson() const {
    nlohmann::json json = {{"identity", identity.toJson()},
                           {"accessToken", jsonFromString(accessToken)},
                           {"savedAt", jsonFromInstant(savedAt)}};
    if (loginToken) json["loginToken"] = jsonFromString(*loginToken);
    return json;
}

AccountSession AccountSession::fromJson(const nlohmann::json& json) {
    const JsonObjectReader reader(json, "session");
    AccountSession session;
    session.identity = reader.decode("identity", AccountIdentity::fromJson);
    session.accessToken = reader.string("accessToken");
    session.loginToken = reader.optionalString("loginToken");
    session.savedAt = reader.instant("savedAt");
    return session;
}

QByteArray AccountSession::encoded() const {
    return encodeJsonStrict(toJson());
}

std::optional<AccountSession> AccountSession::decodeStored(const QByteArray& bytes) {
    try {
        AccountSession session = fromJson(parseJsonStrict(bytes));
        if (!session.wellFormed()) return std::nullopt;
        return session;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}
