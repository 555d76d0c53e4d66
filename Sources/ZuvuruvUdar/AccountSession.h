#pragma once
// The signed-in account with the tokens the web service issued, made from a sign-in reply by parse() and
// kept in the keychain item "account" in its JSON form.
#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

#include "ZuvuruvUdar/AccountIdentity.h"
#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/JSONValue.h"

struct AccountSession {
    static constexpr qsizetype maximumTokenBytes = 16384;
    static constexpr qsizetype maximumNicknameCharacters = 200;

    AccountIdentity identity;
    QString accessToken;                  // sent as "access_token" with signed-in requests
    std::optional<QString> loginToken;    // renews the access token through the token sign-in
    Instant savedAt;                      // when the session was made

    // The session of a sign-in reply ({"code": 0, "data": {...}}), saved now. `fallbackName` stands in for
    // a missing user name or e-mail address. Throws CommerceError: `service` with the reply's code (-1
    // when it has none) for a refusal, invalidResponse for a malformed account.
    static AccountSession parse(const JSONObject& reply, const QString& fallbackName);

    // The rules parse() guarantees: the uid pattern and range, the access token rule, the nickname length.
    bool wellFormed() const;
    static bool acceptedUid(const QString& uid);
    static bool acceptedAccessToken(const QString& token);

    // {"identity", "accessToken", "loginToken" (left out when none), "savedAt" (seconds since 2001)}.
    nlohmann::json toJson() const;
    static AccountSession fromJson(const nlohmann::json& json);
    QByteArray encoded() const;
    // A stored session is outside input: it must decode and be well formed, else none.
    static std::optional<AccountSession> decodeStored(const QByteArray& bytes);

    bool operator==(const AccountSession&) const = default;
};
