#pragma once
// What the account forms send: the e-mail address (which is also the user name), checked and turned
// into request fields, and the rules for passwords and verification codes. Every failure is a
// CommerceError::message with the interface text of its key.
#include <QString>

#include "ZuvuruvUdar/JSONValue.h"

// What a verification is for.
enum class AccountPurpose { register_, reset, changePassword };

struct AccountInput {
    QString userName;  // as typed

    struct Identity {
        QString name;       // the trimmed address, case kept
        JSONObject fields;  // {"userName", "type": "Email_V1", "uiLang"}
    };
    Identity identity() const;
    // {"loginType": "Email", "userName", "password": digest}; the same for sign-in and registration.
    JSONObject passwordFields(const QString& password, bool registering) const;
    // {"oldPassword": digest, "newPassword": digest}.
    JSONObject passwordChangeFields(const QString& oldPassword, const QString& newPassword,
                                    const QString& confirmation) const;

    // Every White_Space character removed, wherever it stands.
    static QString normalizedPassword(const QString& password);
    // The normalised password, 6 to 256 characters; an empty one fails with `requiredKey`.
    static QString checkedPassword(const QString& password, const QString& requiredKey);
    // The trimmed code: exactly six ASCII digits.
    static QString verificationCode(const QString& code);

    bool operator==(const AccountInput&) const = default;
};
