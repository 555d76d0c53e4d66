#pragma once
// A secret vault in memory for unit tests, on a worker of its own as the keychain is: calls resume on
// the caller's thread. Writes can be parked (to overtake a save while the vault writes) and the next call
// of a kind can be made to fail.
#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "Services/SecretVault.h"
#include "Services/SerialExecutor.h"
#include "ZuvuruvUdar/CommerceError.h"

class MemoryVault final : public SecretVault {
  public:
    enum class Call { read, write, remove, removeIfMatching };

    MemoryVault() = default;
    ~MemoryVault() override;

    QCoro::Task<std::optional<QByteArray>> read(QString key, Cancel cancel) override;
    QCoro::Task<> write(QByteArray bytes, QString key, Cancel cancel) override;
    QCoro::Task<> remove(QString key, Cancel cancel) override;
    QCoro::Task<> removeIfMatching(QString key, QByteArray expected, Cancel cancel) override;

    // Direct access, bypassing the worker.
    std::optional<QByteArray> item(const QString& key) const;
    void put(const QString& key, const QByteArray& bytes);
    int calls(Call call) const;

    // Writes store, then wait before they return until releaseWrites() (the vault is still writing, and
    // calls queue behind them); parkedWrites() counts the waiting ones.
    void holdWrites();
    void releaseWrites();
    int parkedWrites() const;
    // The next call of that kind fails with `error` and changes nothing.
    void failNext(Call call, CommerceError error);

  private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable released;
        std::map<QString, QByteArray> items;
        std::map<Call, int> calls;
        std::map<Call, CommerceError> failures;
        bool holding = false;
        int parked = 0;
    };
    template <typename Result, typename Job>
    QCoro::Task<Result> call(Call kind, Cancel cancel, Job job);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    SerialExecutor worker_{"memory-vault"};
};
