// Speaker diarization of whole buffers, offline in one model run or chunk by chunk, and streams for live
// audio, on a diarization model and backend of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvel/asr/component_config.h"
#include "korvel/asr/diar_segments.h"
#include "korvel/asr/diarization_stream.h"
#include "korvel/batching.h"
#include "korvel/export.h"

namespace korvel::asr {

class DiarModel;

// Every value other than Offline takes the streaming path.
enum class DiarizationMode : int32_t { Streaming = 0, Offline = 1 };

struct DiarizationResult {
    std::vector<DiarSegment> segments;  // sorted by start time
    std::vector<float> frame_probs;     // N per frame
    int64_t frame_probs_start = 0;
    int64_t frame_count = 0;
    int32_t num_speakers = 0;
    double seconds_per_frame = 0.0;
    double duration_s = 0.0;  // input samples / input rate
};

class KORVEL_API Diarizer {
  public:
    // gpu >= 0 selects that GPU device. The backend lives as long as the last Diarizer or stream using
    // the model.
    static std::shared_ptr<Diarizer> load(int gpu, const std::string& path, DiarGeometry geometry,
                                          BatchingConfig batching);
    // Throws std::invalid_argument for a null model or a geometry the model cannot run.
    Diarizer(std::shared_ptr<DiarModel> model, DiarGeometry geometry);

    // sample_rate 0 means the model's rate; other rates are resampled once.
    DiarizationResult diarize(const float* samples, size_t n, int sample_rate, DiarizationMode mode,
                              const DiarSegmentationCfg& cfg) const;
    std::unique_ptr<DiarizationStream> streaming_diarize() const;

    int sample_rate() const;
    int num_speakers() const;
    double seconds_per_frame() const;
    BatchMetrics batch_metrics() const;

  private:
    std::shared_ptr<DiarModel> model_;
    DiarGeometry geometry_;
};

}  // namespace korvel::asr
