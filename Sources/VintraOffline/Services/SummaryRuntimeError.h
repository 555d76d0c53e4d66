#pragma once
// The busy states the inference runtime's summary worker reports as a "detail" of a failed request.
#include <QString>

#include <optional>

#include "ZuvuruvUdar/LocalizedError.h"

class SummaryRuntimeError : public LocalizedError {
  public:
    enum class Case { resourcesLow, workerUnavailable, queueBusy };

    explicit SummaryRuntimeError(Case which) : case_(which) {}
    Case which() const { return case_; }
    // "SUMMARY_RESOURCES_LOW", "SUMMARY_WORKER_UNAVAILABLE", "SUMMARY_QUEUE_BUSY"; nothing for other details.
    static std::optional<SummaryRuntimeError> fromDetail(const QString& detail);
    // The texts of "summary.resourcesLow", "summary.workerUnavailable", "summary.queueBusy".
    QString errorDescription() const override;
    const char* what() const noexcept override { return "SummaryRuntimeError"; }

  private:
    Case case_;
};
