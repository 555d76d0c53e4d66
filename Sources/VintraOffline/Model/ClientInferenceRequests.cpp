#include "Model/ClientInferenceRequests.h"

#include "Model/InferenceAwait.h"
#include "Services/InferenceClient.h"

namespace {

class ClientInferenceRequests final : public InferenceRequestsPort {
  public:
    explicit ClientInferenceRequests(const QString& address) : client_(std::make_shared<InferenceClient>(address)) {}

    QCoro::Task<Outcome<std::monostate>> health(std::chrono::milliseconds timeout,
                                                std::shared_ptr<CancelToken> token) override {
        std::shared_ptr<InferenceClient> client = client_;
        return awaitInference<std::monostate>(
            [client, timeout](InferenceCompletion<std::monostate> done) {
                return client->health(timeout, std::move(done));
            },
            std::move(token));
    }

    QCoro::Task<Outcome<std::monostate>> warmup(std::optional<std::pair<LectureLanguage, LectureLanguage>> languages,
                                                std::shared_ptr<CancelToken> token) override {
        std::shared_ptr<InferenceClient> client = client_;
        return awaitInference<std::monostate>(
            [client, languages](InferenceCompletion<std::monostate> done) {
                return client->warmup(languages, std::move(done));
            },
            std::move(token));
    }

    QCoro::Task<Outcome<RecognitionResult>> recognize(QByteArray wav, LectureLanguage source, LectureLanguage target,
                                                      std::shared_ptr<CancelToken> token) override {
        std::shared_ptr<InferenceClient> client = client_;
        return awaitInference<RecognitionResult>(
            [client, wav, source, target](InferenceCompletion<RecognitionResult> done) {
                return client->recognize(wav, source, target, std::move(done));
            },
            std::move(token));
    }

  private:
    // Shared with the requests in flight, so a request outlives a port dropped meanwhile.
    std::shared_ptr<InferenceClient> client_;
};

}  // namespace

std::shared_ptr<InferenceRequestsPort> openClientInferenceRequests(const QString& address) {
    return std::make_shared<ClientInferenceRequests>(address);
}
