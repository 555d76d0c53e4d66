#pragma once
// The fake inference runtime started through its guardian, for tests that talk to it over HTTP.

#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <variant>

#include "Services/BackendProcess.h"
#include "Services/InferenceClient.h"
#include "engines/EngineTestSupport.h"

// The fake runtime with the given fault switches, healthy before the test goes on.
class FakeRuntime {
  public:
    explicit FakeRuntime(QStringList faults) : backend_(RuntimeLocator(bundleDirectory()), data_.path()) {
        BackendLaunch launch;
        launch.modelPath = data_.path() + "/model.gguf";
        launch.extraArguments = QStringList{"--fake"} + faults;
        address_ = backend_.start(launch);
        InferenceClient client(address_);
        bool healthy = false;
        bool asking = false;
        runUntil([&] {
            if (!asking) {
                asking = true;
                client.health(std::chrono::seconds(2), [&](std::variant<std::monostate, std::exception_ptr> r) {
                    healthy = r.index() == 0;
                    asking = false;
                });
            }
            return healthy;
        });
        healthy_ = healthy;
    }
    ~FakeRuntime() {
        bool stopped = false;
        backend_.stop([&] { stopped = true; });
        runUntil([&] { return stopped; });
    }
    const QString& address() const { return address_; }
    bool healthy() const { return healthy_; }

  private:
    QTemporaryDir data_;
    BackendProcess backend_;
    QString address_;
    bool healthy_ = false;
};
