#pragma once
// A model installer for the service model's tests: it records its calls by name, reports progress values
// from a thread of its own, and a preparation can be held until released (or cancelled), refused with an
// error, or finished with the models it is given. Used on the test's thread.
#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Services/ModelInstaller.h"

class RecordingModelInstaller final : public ModelInstaller {
  public:
    QStringList calls;
    std::vector<ModelInstallProgress> progressValues;  // reported at the start of each preparation
    RuntimeModels models{{{QStringLiteral("primary"), QStringLiteral("/run/primary/")}}, QStringLiteral("/run")};
    std::exception_ptr prepareFailure;
    std::exception_ptr clearFailure;
    Progress lastProgress;  // the handler of the last preparation

    // The next preparation waits until release() (or its cancellation).
    void holdNext() { gate_ = std::make_shared<Gate>(); }
    void release() {
        if (gate_) gate_->open();
    }
    bool holding() const { return gate_ && gate_->waiting(); }

    QCoro::Task<RuntimeModels> prepare(Progress progress, Cancel cancel) override {
        calls << QStringLiteral("prepare");
        lastProgress = progress;
        std::thread reporter([progress, values = progressValues] {
            for (const ModelInstallProgress& value : values) progress(value);
        });
        reporter.join();
        if (auto gate = gate_) {
            CancelRegistration onCancel(cancel, QCoreApplication::instance(), [gate] { gate->open(); });
            Wait waiting{gate};
            co_await waiting;
        }
        if (cancel) cancel->check();
        if (prepareFailure) std::rethrow_exception(prepareFailure);
        co_return RuntimeModels(models);
    }
    QCoro::Task<bool> cleanupRuntime() override {
        calls << QStringLiteral("cleanupRuntime");
        co_return true;
    }
    QCoro::Task<> cleanAbandonedRuntime() override {
        calls << QStringLiteral("cleanAbandonedRuntime");
        co_return;
    }
    QCoro::Task<> clearCache(Cancel) override {
        calls << QStringLiteral("clearCache");
        if (clearFailure) std::rethrow_exception(clearFailure);
        co_return;
    }

  private:
    class Gate {
      public:
        void open() {
            if (opened_) return;
            opened_ = true;
            if (auto handle = std::exchange(handle_, {}))
                QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
        bool opened() const { return opened_; }
        bool waiting() const { return static_cast<bool>(handle_); }
        void park(std::coroutine_handle<> handle) { handle_ = handle; }

      private:
        bool opened_ = false;
        std::coroutine_handle<> handle_;
    };
    struct Wait {
        std::shared_ptr<Gate> gate;
        bool await_ready() const { return gate->opened(); }
        void await_suspend(std::coroutine_handle<> handle) const { gate->park(handle); }
        void await_resume() const {}
    };
    std::shared_ptr<Gate> gate_;
};
