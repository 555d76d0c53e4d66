#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

// The signed-in account as the web service names it.
struct AccountIdentity {
    QString uid;       // 1 to 19 decimal digits, no leading zero, within the signed 64-bit range
    QString userName;  // the sign-in name
    QString nickname;  // at most 200 characters, possibly empty
    QString email;

    const QString& displayName() const { return userName; }

    // {"uid", "userName", "nickname", "email"}, all strings and required.
    nlohmann::json toJson() const;
    static AccountIdentity fromJson(const nlohmann::json& json, const std::string& path = "identity");

    bool operator==(const AccountIdentity&) const = default;
};
