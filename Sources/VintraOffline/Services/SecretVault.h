#pragma once
// The secret store the service layer keeps the account session in: small byte strings under a key. The
// keychain implements it; tests use a store in memory. Each operation may be cancelled; errors are
// CommerceError with the interface text of what failed, or OperationCancelled.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

#include "Services/ServiceCancellation.h"

class SecretVault {
  public:
    static constexpr qsizetype maximumSecretBytes = 2097152;

    virtual ~SecretVault() = default;
    // The item's bytes, or none when there is no such item.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key, Cancel cancel) = 0;
    // Afterwards the item holds exactly these bytes; more than 2 MiB is invalidResponse.
    virtual QCoro::Task<> write(QByteArray bytes, QString key, Cancel cancel) = 0;
    // A missing item is no error.
    virtual QCoro::Task<> remove(QString key, Cancel cancel) = 0;
    // Deletes the item only while it holds exactly `expected`, in one step of the vault, so a newer value
    // written by someone else stays.
    virtual QCoro::Task<> removeIfMatching(QString key, QByteArray expected, Cancel cancel) = 0;
};
