#include "commerce/MemoryVault.h"

#include <variant>

#include "Services/ActorCall.h"

namespace {

template <typename Result>
struct Outcome {
    std::optional<Result> value;
    std::optional<CommerceError> failure;
};
struct Nothing {};

}  // namespace

MemoryVault::~MemoryVault() {
    releaseWrites();
}

template <typename Result, typename Job>
QCoro::Task<Result> MemoryVault::call(Call kind, Cancel cancel, Job job) {
    ReturnAddress caller;
    if (cancel) cancel->check();
    auto state = state_;
    auto running = worker_.run([state, kind, job]() -> Outcome<Result> {
        std::unique_lock<std::mutex> hold(state->lock);
        ++state->calls[kind];
        if (auto failure = state->failures.find(kind); failure != state->failures.end()) {
            Outcome<Result> outcome{std::nullopt, failure->second};
            state->failures.erase(failure);
            return outcome;
        }
        Outcome<Result> outcome{job(state->items), std::nullopt};
        if (kind == Call::write && state->holding) {
            ++state->parked;
            state->released.wait(hold, [&] { return !state->holding; });
            --state->parked;
        }
        return outcome;
    });
    Outcome<Result> outcome = co_await running;
    co_await caller.back();
    if (outcome.failure) throw *outcome.failure;
    co_return std::move(*outcome.value);
}

QCoro::Task<std::optional<QByteArray>> MemoryVault::read(QString key, Cancel cancel) {
    auto reading = call<std::optional<QByteArray>>(Call::read, cancel, [key](std::map<QString, QByteArray>& items) {
        auto found = items.find(key);
        return found == items.end() ? std::optional<QByteArray>() : std::optional<QByteArray>(found->second);
    });
    co_return co_await reading;
}

QCoro::Task<> MemoryVault::write(QByteArray bytes, QString key, Cancel cancel) {
    if (bytes.size() > maximumSecretBytes) throw CommerceError::invalidResponse();
    auto writing = call<Nothing>(Call::write, cancel, [key, bytes](std::map<QString, QByteArray>& items) {
        items[key] = bytes;
        return Nothing{};
    });
    co_await writing;
}

QCoro::Task<> MemoryVault::remove(QString key, Cancel cancel) {
    auto removing = call<Nothing>(Call::remove, cancel, [key](std::map<QString, QByteArray>& items) {
        items.erase(key);
        return Nothing{};
    });
    co_await removing;
}

QCoro::Task<> MemoryVault::removeIfMatching(QString key, QByteArray expected, Cancel cancel) {
    auto removing =
        call<Nothing>(Call::removeIfMatching, cancel, [key, expected](std::map<QString, QByteArray>& items) {
            auto found = items.find(key);
            if (found != items.end() && found->second == expected) items.erase(found);
            return Nothing{};
        });
    co_await removing;
}

std::optional<QByteArray> MemoryVault::item(const QString& key) const {
    std::lock_guard<std::mutex> hold(state_->lock);
    auto found = state_->items.find(key);
    if (found == state_->items.end()) return std::nullopt;
    return found->second;
}

void MemoryVault::put(const QString& key, const QByteArray& bytes) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->items[key] = bytes;
}

int MemoryVault::calls(Call kind) const {
    std::lock_guard<std::mutex> hold(state_->lock);
    auto found = state_->calls.find(kind);
    return found == state_->calls.end() ? 0 : found->second;
}

void MemoryVault::holdWrites() {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->holding = true;
}

void MemoryVault::releaseWrites() {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->holding = false;
    }
    state_->released.notify_all();
}

int MemoryVault::parkedWrites() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->parked;
}

void MemoryVault::failNext(Call kind, CommerceError error) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->failures.insert_or_assign(kind, std::move(error));
}
