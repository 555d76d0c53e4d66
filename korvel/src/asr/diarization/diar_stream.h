// Streaming diarization of one audio stream: chunk by chunk through the shared Sortformer model with the
// stream's speaker cache, FIFO and channel birth gate, with bounded memory for streams of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "asr/diarization/aosc_state.h"
#include "asr/diarization/channel_birth_gate.h"
#include "asr/diarization/diar_model.h"
#include "korvel/asr/component_config.h"
#include "korvel/asr/diar_segments.h"
#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API DiarStream {
  public:
    // The model must outlive the stream. Throws the geometry's std::invalid_argument.
    DiarStream(DiarModel& model, const DiarGeometry& geometry);

    // Model-rate samples; ignored after finish(). Runs every chunk whose right context is complete.
    void feed_audio(const float* samples, size_t n);
    // Runs what is left, including a last partial chunk. A second call does nothing.
    void finish();
    // Runs forced chunks until target_frame frames are diarized or nothing more can run.
    void flush_available(long long target_frame);
    bool run_ready_chunks(bool force);
    bool run_one_chunk(bool force, bool final);
    void ensure_mel();
    void maybe_compact();

    // The dominant 0-based channel over a span, or -1 before anything was diarized.
    int speaker_for_frames(long long first, long long end) const;
    int speaker_for_time(double start_s, double end_s) const;
    // At most the word's first two frames decide.
    int speaker_for_word_time(double start_s, double end_s) const;
    // Compacted and retained segments, in seconds from the start of the stream.
    std::vector<DiarSegment> segments(const DiarSegmentationCfg& cfg) const;
    // std::invalid_argument "compaction: need trigger_frames > retain_frames > 0".
    void set_compaction(long long trigger_frames, long long retain_frames);
    void reset();

    long long frame_count() const { return frame_probs_start + (long long)(frame_probs.size() / size_t(n_spk)); }

    DiarModel& model;
    DiarGeometry geometry;
    int32_t n_spk;
    int32_t subsampling;
    double seconds_per_frame;
    AoscState aosc;
    ChannelBirthGate birth_gate;
    std::vector<float> audio;
    int64_t audio_start = 0;
    std::vector<float> mel;
    int64_t mel_start = 0;
    int32_t n_mels;
    int64_t mel_frontier = 0;
    bool finished = false;
    std::vector<float> frame_probs;
    int64_t frame_probs_start = 0;
    std::vector<DiarSegment> compacted_segments;
    int64_t trigger_frames = 15000;
    int64_t retain_frames = 7500;

  private:
    int64_t mel_end() const { return mel_start + int64_t(mel.size() / size_t(n_mels)); }
    std::vector<float> scratch_;
};

}  // namespace korvel::asr
