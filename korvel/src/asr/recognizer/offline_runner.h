// The runner for whole utterances: collects all audio and on finalize encodes it with full context and
// decodes it in one go. Audio longer than the positional encoding covers is cut at quiet points into
// segments that are encoded one after the other and decoded as one frame sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asr/decoding/decoder.h"
#include "asr/model/asr_model.h"
#include "asr/recognizer/asr_runner.h"
#include "korvel/asr/recognizer_config.h"

namespace korvel::asr {

class OfflineRunnerTestAccess;

class OfflineRunner : public AsrRunner {
  public:
    OfflineRunner(AsrModel* model, const RecognizerConfig& config);
    ~OfflineRunner() override;

    void feed_audio(const float* samples, size_t n) override;
    void reserve_audio(size_t n) override;
    StreamingUpdate step() override;
    StreamingUpdate finalize() override;
    void reset() override;
    void set_prompt_index(int index) override { prompt_index_ = index; }
    std::vector<std::string> detected_languages() const override { return languages_; }
    void set_request_options(const AsrRequestOptions& options) override { options_ = options; }

  private:
    friend class OfflineRunnerTestAccess;

    size_t max_offline_samples_() const;
    size_t snap_to_quiet_(size_t end, size_t span) const;
    std::vector<std::pair<size_t, size_t>> offline_segments_() const;
    void pad_audio_to_bucket_();

    // Decodes the segments into the decoder; returns all tokens.
    std::vector<int> decode_ctc_(const std::vector<std::pair<size_t, size_t>>& segments);
    std::vector<int> decode_transducer_(const std::vector<std::pair<size_t, size_t>>& segments,
                                        std::unique_ptr<Decoder>& decoder);

    AsrModel* model_;
    DecoderConfig decoder_config_;
    std::unique_ptr<Decoder> ctc_decoder_;
    AsrRequestOptions options_;
    std::vector<float> audio_;
    int prompt_index_ = -1;
    uint64_t bucket_ = 0;
    bool finalized_ = false;
    std::vector<std::string> languages_;
};

}  // namespace korvel::asr
