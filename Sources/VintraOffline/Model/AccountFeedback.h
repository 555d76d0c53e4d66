#pragma once
// The account feedback the account forms read: where an error alert belongs, the alert itself (a fresh
// id for every alert, so the same text raised twice shows twice) and the snapshot the views compare to
// notice any new feedback, a repeated text included.
#include <QString>
#include <QUuid>

#include <optional>

// The sign-in, registration and reset forms with the account page; the slide challenge and code sheet;
// the change-password form.
enum class AccountAlertScope { account, verification, changePassword };

struct AccountErrorAlert {
    QUuid id;
    AccountAlertScope scope = AccountAlertScope::account;
    QString message;

    bool operator==(const AccountErrorAlert&) const = default;
};

struct AccountFeedbackSnapshot {
    std::optional<QString> error;
    std::optional<QString> message;
    std::optional<QString> verificationError;
    QUuid revision;

    bool operator==(const AccountFeedbackSnapshot&) const = default;
};
