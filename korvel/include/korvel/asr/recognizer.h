// The front object of the speech library: loads a recognition model with its optional voice-activity
// model, diarizer and post-processor once, then serves whole buffers and many concurrent live streams.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel/asr/ingress_batch_coordinator.h"
#include "korvel/asr/postprocessor.h"
#include "korvel/asr/recognition_stream.h"
#include "korvel/asr/recognizer_config.h"
#include "korvel/asr/results.h"
#include "korvel/batching.h"
#include "korvel/export.h"

namespace ggml_runtime {
class BackendManager;
}

namespace korvel::asr {

class AsrModel;
class AsrRunner;
class DiarModel;
class SileroVadModel;
class RecognizerTestAccess;

class KORVEL_API Recognizer {
  public:
    // Throws std::invalid_argument on a geometry no stream could serve; model, voice-activity, diarizer
    // and post-processor loading errors pass through unchanged.
    explicit Recognizer(RecognizerConfig config);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Runs zero audio through every path once, so graphs, caches and batch shapes exist before the first
    // request.
    void warmup();

    // One whole buffer; sample_rate 0 means the model's rate.
    Result recognize(const float* samples, size_t n, AsrRequestOptions options, const std::string& language,
                     int sample_rate);
    // One whole recording handed over in pieces, recognised as the same samples in one buffer: `feed`
    // pushes `n` samples in all, at `sample_rate`, into the stream it is given (and takes no results from
    // it). The runner makes room for the recording once and converts it piece by piece, so its copy is
    // the only whole one; the caller need not hold the recording at all.
    Result recognize_in_pieces(size_t n, int sample_rate, AsrRequestOptions options, const std::string& language,
                               const std::function<void(RecognitionStream&)>& feed);
    // Opens a live stream; it must not outlive the recognizer.
    std::unique_ptr<RecognitionStream> streaming_recognize(AsrRequestOptions options, const std::string& language,
                                                           bool cohort);

    std::vector<std::string> supported_languages() const;
    int sample_rate() const;
    double ms_per_enc_frame() const;
    BatchMetrics vad_batch_metrics() const;
    const std::string& name() const { return name_; }
    const RecognizerConfig& config() const { return config_; }

    void log_model_status() const;
    void log_execution_status(bool streaming) const;

  private:
    friend class RecognitionStream;
    friend class RecognizerTestAccess;

    // The streaming runner of this model: buffered CTC or cache-aware transducer. Throws
    // std::runtime_error for an offline-only transducer encoder.
    std::unique_ptr<AsrRunner> make_runner_() const;
    bool model_can_stream_() const;
    bool model_writes_punctuation_() const;
    void check_stream_geometry_() const;
    DiarGeometry diar_geometry_() const;
    std::string backend_name_() const;
    bool gpu_switch_on_() const;
    void warm_runner_(AsrRunner& runner) const;
    void run_batch_round_(int streams) const;

    std::unique_ptr<ggml_runtime::BackendManager> backend_;
    std::shared_ptr<AsrModel> model_;
    std::unique_ptr<DiarModel> diarizer_;
    std::string name_;
    RecognizerConfig config_;
    IngressBatchCoordinator stream_cohort_;
    IngressBatchCoordinator request_cohort_;
    std::atomic<int32_t> requests_in_flight_{0};
    std::unique_ptr<postproc::Postprocessor> postprocessor_;
    std::shared_ptr<SileroVadModel> vad_model_;
    mutable std::once_flag offline_mode_logged_;
    mutable std::once_flag streaming_mode_logged_;

    // Seams for tests (set only through RecognizerTestAccess): the warm-up batch round runs only with
    // the GPU switch on, and the "Vulkan" rule depends on the backend's name.
    bool force_gpu_switch_ = false;
    std::string backend_name_override_;
    std::function<std::thread(std::function<void()>)> thread_starter_;
    std::function<std::unique_ptr<AsrRunner>()> runner_factory_;
};

}  // namespace korvel::asr
