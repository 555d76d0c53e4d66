#pragma once
// The keychain of this platform: the Secret Service (through libsecret) holds each secret as an item of
// the schema "com.vintra.offline.SecretVault" with the attributes "service" (the vault's service name)
// and "account" (the key). Items of other programs, and items stored without this schema, are never
// read, changed or removed.
//
// libsecret blocks, so every call runs on the vault's own worker, one at a time. Each call carries a
// GCancellable that the caller's cancellation and the vault's destruction fire, so a call waiting on an
// unlock prompt ends and shutdown never hangs. Without a Secret Service every operation fails with its
// message; there is no fallback to a plain file.
#include <QString>

#include <memory>

#include "Services/SecretVault.h"
#include "Services/SerialExecutor.h"

class KeychainVault final : public SecretVault {
  public:
    explicit KeychainVault(QString service);
    ~KeychainVault() override;

    QCoro::Task<std::optional<QByteArray>> read(QString key, Cancel cancel) override;
    QCoro::Task<> write(QByteArray bytes, QString key, Cancel cancel) override;
    QCoro::Task<> remove(QString key, Cancel cancel) override;
    QCoro::Task<> removeIfMatching(QString key, QByteArray expected, Cancel cancel) override;

    struct Calls;

  private:
    QString service_;
    std::shared_ptr<Calls> calls_;
    SerialExecutor worker_{"keychain-vault"};
};
