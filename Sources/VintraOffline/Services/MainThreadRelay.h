#pragma once
// Hands calls from any thread to an object's own thread, for as long as that object lives: the object
// closes the relay first thing in its destructor, and a post runs under the same lock, so no call is
// queued to an object being destroyed (calls already queued are dropped with it). Progress reports of
// the model installer and the diagnostics upload come through here.
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <mutex>

class MainThreadRelay {
  public:
    explicit MainThreadRelay(QObject* target) : target_(target) {}

    void post(std::function<void()> call) {
        std::lock_guard<std::mutex> hold(lock_);
        if (target_) QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard<std::mutex> hold(lock_);
        target_ = nullptr;
    }

  private:
    std::mutex lock_;
    QObject* target_;
};
