#pragma once
// SummaryInference over the local runtime's HTTP client, one client per coordinator step.
#include <QString>

#include <memory>

#include "Summaries/SummaryInference.h"

class ClientSummaryInference final : public SummaryInference {
  public:
    explicit ClientSummaryInference(const QString& address);
    ~ClientSummaryInference() override;

    QCoro::Task<std::variant<QString, std::exception_ptr>> summaryDigest(
        QString text, SummaryContext context, std::shared_ptr<CancelToken> token) override;
    QCoro::Task<std::variant<SummaryResult, std::exception_ptr>> summaryFinal(
        QString text, SummaryContext context, std::shared_ptr<CancelToken> token) override;

  private:
    std::unique_ptr<InferenceClient> client_;
};
