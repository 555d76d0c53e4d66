// One live recognition: audio of any supported rate goes in, interim and final results come out. It owns
// its runner and, when speaker labels are wanted, a streaming diarization state. Used by one thread at a
// time; must not outlive its recognizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "korvel/asr/decoding.h"
#include "korvel/asr/results.h"
#include "korvel/export.h"

namespace korvel::audio {
class AudioResampler;
}

namespace korvel::asr {

class AsrRunner;
class DiarStream;
class Recognizer;

class KORVEL_API RecognitionStream {
  public:
    // Throws std::invalid_argument when speaker labels are asked for without a diarizer.
    RecognitionStream(Recognizer* owner, std::unique_ptr<AsrRunner> runner, AsrRequestOptions options, bool cohort);
    ~RecognitionStream();
    RecognitionStream(const RecognitionStream&) = delete;
    RecognitionStream& operator=(const RecognitionStream&) = delete;

    // sample_rate 0 means the model's rate. A refused push feeds nothing and joins no cohort.
    void push(const float* samples, size_t n, int sample_rate);
    // One runner step: a final result, an interim one, or nothing.
    std::optional<Result> next();
    // Ends the stream; the last final result.
    Result finish();
    void force_endpoint();

  private:
    Result build_result_(const StreamingUpdate& update, bool final) const;
    Alternative build_alternative_(const std::string& text, const std::vector<WordTiming>& timings, bool top,
                                   float confidence, const std::vector<std::string>& detected,
                                   const std::string& language, bool want_words) const;
    void flush_diar_deficit_(const StreamingUpdate& update);
    void feed_(const float* samples, size_t n);

    Recognizer* owner_;
    std::unique_ptr<AsrRunner> runner_;
    std::unique_ptr<DiarStream> diarization_;
    AsrRequestOptions options_;
    int32_t input_rate_ = 0;
    std::unique_ptr<audio::AudioResampler> resampler_;
    std::vector<float> resampled_;
    bool resampler_flushed_ = false;
    bool cohort_;
    uint64_t cohort_member_ = 0;
    int32_t cohort_target_ = 0;
    float last_end_ = -1.0f;
};

}  // namespace korvel::asr
