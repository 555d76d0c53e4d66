// Deterministic answers for tests: "segment of N.NN s" recognitions, tagged translations and extractive
// summaries, with switches that make individual operations fail.
#pragma once

#include <atomic>
#include <string>

#include "InferenceBackend.h"

namespace inference {

struct FakeFaults {
    bool warmupFails = false;
    int asrFailEvery = 0;       // every Nth recognition fails (0: never)
    std::string summaryDetail;  // when set, summaries fail with this detail (a busy state, say)
};

class FakeInferenceBackend final : public InferenceBackend {
  public:
    explicit FakeInferenceBackend(FakeFaults faults) : faults_(std::move(faults)) {}

    void warmup(const std::string& sourceLanguage, const std::string& targetLanguage) override;
    AsrResult recognize(std::string_view wav, const std::string& sourceLanguage,
                        const std::string& targetLanguage) override;
    std::string translate(const std::string& text, const std::string& targetLanguage) override;
    std::string digest(const SummaryRequest& request) override;
    nlohmann::json summarize(const SummaryRequest& request) override;

  private:
    FakeFaults faults_;
    std::atomic<int> recognitions_{0};
};

// Duration in seconds of a PCM WAV file; throws BackendError 400 "INVALID_AUDIO" when it is not one.
double wavDurationSeconds(std::string_view wav);

}  // namespace inference
