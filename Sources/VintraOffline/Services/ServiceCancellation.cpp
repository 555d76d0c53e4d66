#include "Services/ServiceCancellation.h"

#include <QMetaObject>


void ServiceCancellation::check() const {
    if (cancelled()) throw OperationCancelled();
}

void ServiceCancellation::cancel() {
    // Delivered under the lock, so that once forget() has returned no delivery to its context is under
    // way and the context may be destroyed.
    std::lock_guard<std::mutex> hold(lock_);
    if (cancelled_.exchange(true)) return;
    for (auto& [id, registration] : registrations_) deliver(std::move(registration));
    registrations_.clear();
}

quint64 ServiceCancellation::onCancel(QObject* context, std::function<void()> callback) {
    Registration registration{context, std::move(callback)};
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!cancelled_.load()) {
            const quint64 id = next_++;
            registrations_.emplace(id, std::move(registration));
            return id;
        }
    }
    deliver(std::move(registration));
    return 0;
}

quint64 ServiceCancellation::onCancelDirect(std::function<void()> callback) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!cancelled_.load()) {
            const quint64 id = next_++;
            registrations_.emplace(id, Registration{nullptr, std::move(callback), true});
            return id;
        }
    }
    callback();
    return 0;
}

void ServiceCancellation::forget(quint64 registration) {
    std::lock_guard<std::mutex> hold(lock_);
    registrations_.erase(registration);
}

void ServiceCancellation::deliver(Registration registration) {
    if (registration.direct) {
        registration.callback();
        return;
    }
    if (!registration.context) return;
    QMetaObject::invokeMethod(registration.context.data(), std::move(registration.callback),
                              Qt::QueuedConnection);
}

CancelRegistration::CancelRegistration(Cancel cancel, QObject* context, std::function<void()> callback)
    : cancel_(std::move(cancel)) {
    if (cancel_) id_ = cancel_->onCancel(context, std::move(callback));
}

CancelRegistration::CancelRegistration(Cancel cancel, std::function<void()> direct) : cancel_(std::move(cancel)) {
    if (cancel_) id_ = cancel_->onCancelDirect(std::move(direct));
}

CancelRegistration::~CancelRegistration() {
    if (cancel_ && id_ != 0) cancel_->forget(id_);
}
