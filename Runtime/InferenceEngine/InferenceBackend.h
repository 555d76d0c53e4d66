// What the inference runtime's HTTP front needs from whatever does the work: recognition with translation,
// translation of live text and extractive or model-made summaries. The fake backend answers
// deterministically for tests; the real one runs on our speech and translation libraries.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace inference {

struct AsrResult {
    std::string text;
    std::string translation;
};

struct SummaryRequest {
    std::string transcript;
    std::string sourceLanguage;
    std::string outputLanguage;
    std::string courseTitle;
};

// A failure with the HTTP status and the "detail" code the client is to see.
class BackendError : public std::runtime_error {
  public:
    BackendError(unsigned status, std::string detail)
        : std::runtime_error(detail), status_(status), detail_(std::move(detail)) {}
    unsigned status() const { return status_; }
    const std::string& detail() const { return detail_; }

  private:
    unsigned status_;
    std::string detail_;
};

class InferenceBackend {
  public:
    virtual ~InferenceBackend() = default;
    // Loads what the languages need; an empty pair means "the defaults".
    virtual void warmup(const std::string& sourceLanguage, const std::string& targetLanguage) = 0;
    virtual AsrResult recognize(std::string_view wav, const std::string& sourceLanguage,
                                const std::string& targetLanguage) = 0;
    // The whole translation of live text; the front streams it word by word.
    virtual std::string translate(const std::string& text, const std::string& targetLanguage) = 0;
    virtual std::string digest(const SummaryRequest& request) = 0;
    // {"source_summary": {...}, "translation_summary": {...}} with the five members each.
    virtual nlohmann::json summarize(const SummaryRequest& request) = 0;
};

}  // namespace inference
