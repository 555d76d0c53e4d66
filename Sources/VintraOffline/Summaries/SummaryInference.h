#pragma once
// What the summary coordinator needs of the inference runtime: two requests, each awaited, each
// cancelled through its token. The real one goes through InferenceClient; tests script their own.
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <variant>

#include "ZuvuruvUdar/ModelClock.h"
#include "Services/InferenceClient.h"

class SummaryInference {
  public:
    virtual ~SummaryInference() = default;
    // The digest of one chunk or group of digests ("v1/summary-digest").
    virtual QCoro::Task<std::variant<QString, std::exception_ptr>> summaryDigest(
        QString text, SummaryContext context, std::shared_ptr<CancelToken> token) = 0;
    // The final summary in both languages ("v1/summarize").
    virtual QCoro::Task<std::variant<SummaryResult, std::exception_ptr>> summaryFinal(
        QString text, SummaryContext context, std::shared_ptr<CancelToken> token) = 0;
};
