// The contract every decoder of a recognition stream implements.
#pragma once

#include <string>
#include <vector>

#include "korvel/asr/decoding.h"
#include "korvel/asr/results.h"
#include "korvel/export.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

class KORVEL_API Decoder {
  public:
    virtual ~Decoder() = default;

    virtual void reset() = 0;
    virtual void reset_utterance() = 0;
    // Decodes `frames` rows of `width` floats starting at stream frame `first_frame`; returns the ids
    // emitted by this call.
    virtual std::vector<int> step(const float* data, int width, int frames, long long first_frame) = 0;
    virtual std::vector<int> step_device(const ggml_runtime::DeviceTensor& enc, int width, int frames,
                                         long long first_frame);
    virtual int blank_id() const = 0;
    virtual const std::vector<std::string>& vocab() const = 0;
    virtual std::string partial_transcript() const { return {}; }
    virtual std::string final_transcript() const { return {}; }
    virtual void finalize() = 0;
    virtual long long last_emit_frame() const = 0;
    virtual void set_track_speech_frame(bool) {}
    virtual void set_finalizing(bool) {}
    virtual float confidence() const { return 1.0f; }
    virtual void set_compute_timestamps(bool on) = 0;
    virtual const std::vector<WordTiming>& word_timings() const = 0;
    virtual std::vector<Hypothesis> additional_hypotheses(int max_alternatives) const { return {}; }
    // Word timings follow the request's switches; boosting needs a decoder that supports it.
    virtual void set_request_options(const AsrRequestOptions& options);
};

}  // namespace korvel::asr
