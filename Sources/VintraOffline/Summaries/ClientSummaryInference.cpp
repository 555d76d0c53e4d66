#include "Summaries/ClientSummaryInference.h"

#include "Model/InferenceAwait.h"

ClientSummaryInference::ClientSummaryInference(const QString& address)
    : client_(std::make_unique<InferenceClient>(address)) {}

ClientSummaryInference::~ClientSummaryInference() = default;

QCoro::Task<std::variant<QString, std::exception_ptr>> ClientSummaryInference::summaryDigest(
    QString text, SummaryContext context, std::shared_ptr<CancelToken> token) {
    InferenceClient* client = client_.get();
    std::function<std::shared_ptr<InferenceCall>(InferenceCompletion<QString>)> send =
        [client, &text, &context](InferenceCompletion<QString> done) {
            return client->summaryDigest(text, context, std::move(done));
        };
    auto request = awaitInference<QString>(std::move(send), std::move(token));
    co_return co_await request;
}

QCoro::Task<std::variant<SummaryResult, std::exception_ptr>> ClientSummaryInference::summaryFinal(
    QString text, SummaryContext context, std::shared_ptr<CancelToken> token) {
    InferenceClient* client = client_.get();
    std::function<std::shared_ptr<InferenceCall>(InferenceCompletion<SummaryResult>)> send =
        [client, &text, &context](InferenceCompletion<SummaryResult> done) {
            return client->summaryFinal(text, context, std::move(done));
        };
    auto request = awaitInference<SummaryResult>(std::move(send), std::move(token));
    co_return co_await request;
}
