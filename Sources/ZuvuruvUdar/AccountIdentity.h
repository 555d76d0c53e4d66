#pragma once

#include <QString>

// The signed-in account as the web service names it.
struct AccountIdentity {
    QString uid;
    QString userName;
    QString nickname;
    QString email;

    bool operator==(const AccountIdentity&) const = default;
};
