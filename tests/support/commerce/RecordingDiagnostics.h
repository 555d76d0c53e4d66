#pragma once
// A diagnostics log for tests that keeps the names of the events recorded, from any thread.
#include <QStringList>

#include <mutex>

#include "Services/DiagnosticRecorder.h"

class RecordingDiagnostics final : public DiagnosticRecorder {
  public:
    QCoro::Task<> record(QString event, QString, QString, std::optional<int>, std::optional<double>) override {
        std::lock_guard<std::mutex> hold(lock_);
        events_ << event;
        co_return;
    }
    QStringList events() const {
        std::lock_guard<std::mutex> hold(lock_);
        return events_;
    }

  private:
    mutable std::mutex lock_;
    QStringList events_;
};
