// libsecret before Qt: GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "Platform/KeychainVault.h"

#include <mutex>
#include <set>

#include "Services/ActorCall.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

const SecretSchema* vaultSchema() {
    // SECRET_SCHEMA_NONE: the schema name is matched too, so only our own items are ever touched.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.vintra.offline.SecretVault";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

enum class Outcome { done, cancelled, failed };

struct Reply {
    Outcome outcome = Outcome::done;
    std::optional<QByteArray> value;
    const char* failureKey = nullptr;
};

bool wasCancelled(const GError* error) {
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Reads the item; on success `found` tells whether it exists.
Reply lookup(const QByteArray& service, const QByteArray& key, GCancellable* cancellable) {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(vaultSchema(), cancellable, &error, "service",
                                                            service.constData(), "account", key.constData(),
                                                            nullptr);
    Reply reply;
    if (error) {
        reply.outcome = wasCancelled(error) ? Outcome::cancelled : Outcome::failed;
        reply.failureKey = "ui.e154098976ea7fae";
        g_error_free(error);
        if (value) secret_value_unref(value);
        return reply;
    }
    if (!value) return reply;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    if (!bytes || length > static_cast<gsize>(SecretVault::maximumSecretBytes)) {
        reply.outcome = Outcome::failed;
        reply.failureKey = "ui.e154098976ea7fae";
    } else {
        reply.value = QByteArray(bytes, static_cast<qsizetype>(length));
    }
    secret_value_unref(value);
    return reply;
}

Reply clear(const QByteArray& service, const QByteArray& key, GCancellable* cancellable) {
    GError* error = nullptr;
    secret_password_clear_sync(vaultSchema(), cancellable, &error, "service", service.constData(), "account",
                               key.constData(), nullptr);
    Reply reply;
    if (error) {
        reply.outcome = wasCancelled(error) ? Outcome::cancelled : Outcome::failed;
        reply.failureKey = "ui.72405dc02fc1a63a";
        g_error_free(error);
    }
    return reply;
}

Reply store(const QByteArray& service, const QByteArray& key, const QByteArray& bytes, GCancellable* cancellable) {
    Reply existing = lookup(service, key, cancellable);
    if (existing.outcome == Outcome::cancelled) return existing;
    const bool existed = existing.outcome == Outcome::done && existing.value.has_value();
    SecretValue* value = secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream");
    const QByteArray label = "VintraOffline " + key;
    GError* error = nullptr;
    secret_password_store_binary_sync(vaultSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, cancellable,
                                      &error, "service", service.constData(), "account", key.constData(), nullptr);
    secret_value_unref(value);
    Reply reply;
    if (error) {
        reply.outcome = wasCancelled(error) ? Outcome::cancelled : Outcome::failed;
        reply.failureKey = existed ? "ui.f94e2b0efa12de79" : "ui.29f2a6394579edcf";
        g_error_free(error);
    }
    return reply;
}

}  // namespace

// The cancellables of the calls under way, so that the vault's destruction can fire them all.
struct KeychainVault::Calls {
    std::mutex lock;
    bool closed = false;
    std::set<GCancellable*> open;

    // A new cancellable, already cancelled when the vault is closing; the caller owns a reference.
    GCancellable* begin() {
        GCancellable* cancellable = g_cancellable_new();
        std::lock_guard<std::mutex> hold(lock);
        if (closed) g_cancellable_cancel(cancellable);
        open.insert(cancellable);
        g_object_ref(cancellable);
        return cancellable;
    }
    void end(GCancellable* cancellable) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (open.erase(cancellable)) g_object_unref(cancellable);
        }
        g_object_unref(cancellable);
    }
    void closeAll() {
        std::lock_guard<std::mutex> hold(lock);
        closed = true;
        for (GCancellable* cancellable : open) g_cancellable_cancel(cancellable);
    }
};

namespace {

// Runs one keychain job on the worker with a cancellable the caller's cancellation fires, and resumes
// on the caller's thread.
template <typename Job>
QCoro::Task<Reply> runCall(SerialExecutor& worker, std::shared_ptr<KeychainVault::Calls> calls, Cancel cancel,
                           Job job) {
    ReturnAddress caller;
    if (cancel) cancel->check();
    GCancellable* cancellable = calls->begin();
    Reply reply;
    {
        g_object_ref(cancellable);
        CancelRegistration onCancel(cancel, [cancellable] { g_cancellable_cancel(cancellable); });
        auto running = worker.run([job, cancellable]() { return job(cancellable); });
        reply = co_await running;
    }
    g_object_unref(cancellable);
    calls->end(cancellable);
    co_await caller.back();
    if (reply.outcome == Outcome::cancelled || (cancel && cancel->cancelled())) throw OperationCancelled();
    if (reply.outcome == Outcome::failed) throw CommerceError::message(L10n::t(QString::fromLatin1(reply.failureKey)));
    co_return reply;
}

}  // namespace

KeychainVault::KeychainVault(QString service) : service_(std::move(service)), calls_(std::make_shared<Calls>()) {}

KeychainVault::~KeychainVault() {
    // The worker's destructor waits for the call under way, which the fired cancellable ends promptly.
    calls_->closeAll();
}

QCoro::Task<std::optional<QByteArray>> KeychainVault::read(QString key, Cancel cancel) {
    const QByteArray service = service_.toUtf8();
    const QByteArray account = key.toUtf8();
    auto call = runCall(worker_, calls_, cancel,
                        [service, account](GCancellable* cancellable) { return lookup(service, account, cancellable); });
    const Reply reply = co_await call;
    co_return reply.value;
}

QCoro::Task<> KeychainVault::write(QByteArray bytes, QString key, Cancel cancel) {
    if (bytes.size() > maximumSecretBytes) throw CommerceError::invalidResponse();
    const QByteArray service = service_.toUtf8();
    const QByteArray account = key.toUtf8();
    auto call = runCall(worker_, calls_, cancel, [service, account, bytes](GCancellable* cancellable) {
        return store(service, account, bytes, cancellable);
    });
    co_await call;
}

QCoro::Task<> KeychainVault::remove(QString key, Cancel cancel) {
    const QByteArray service = service_.toUtf8();
    const QByteArray account = key.toUtf8();
    auto call = runCall(worker_, calls_, cancel,
                        [service, account](GCancellable* cancellable) { return clear(service, account, cancellable); });
    co_await call;
}

QCoro::Task<> KeychainVault::removeIfMatching(QString key, QByteArray expected, Cancel cancel) {
    const QByteArray service = service_.toUtf8();
    const QByteArray account = key.toUtf8();
    // The comparison and the deletion are one job of the worker, so no other call of this vault can
    // write the item between them.
    auto call = runCall(worker_, calls_, cancel, [service, account, expected](GCancellable* cancellable) {
        Reply current = lookup(service, account, cancellable);
        if (current.outcome != Outcome::done || !current.value || *current.value != expected) {
            current.value.reset();
            return current;
        }
        return clear(service, account, cancellable);
    });
    co_await call;
}
