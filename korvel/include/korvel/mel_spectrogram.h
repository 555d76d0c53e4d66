#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "korvel/batching.h"
#include "korvel/export.h"

namespace ggml_runtime {
class BackendManager;
class Session;
}  // namespace ggml_runtime

namespace korvel::asr {

class FeModule;

// Log-mel front-end settings, filled by the model loaders from a model file's preprocessor metadata.
// The member defaults are the loader's for a file without those keys (streaming-capable files change
// the last three).
struct MelSpecConfig {
    int32_t sample_rate = 16000;
    int32_t n_fft = 512;
    int32_t n_mels = 80;
    float window_size = 0.025f;
    float window_stride = 0.01f;
    float preemph = 0.97f;
    bool normalize = true;
    float log_guard = 5.9604645e-08f;  // 2^-24
    float f_min = 0.0f;
    float f_max = 0.0f;  // 0 or less: half the sample rate
    bool stft_center_window = false;
    bool hann_periodic = true;
    bool mask_invalid_frames = false;
};

// Window length and hop in samples, as every front-end path derives them.
KORVEL_API int mel_window_samples(const MelSpecConfig& config);
KORVEL_API int mel_hop_samples(const MelSpecConfig& config);

// Mono float samples -> log-mel frames (frame-major, n_mels values per frame). Computes on the CPU, or
// in a ggml graph when the backend manager holds a GPU backend; compute() is safe to call concurrently.
class KORVEL_API MelSpectrogramExtractor {
  public:
    struct BatchRequest {
        std::vector<float> samples;
        bool center = true;
        bool normalize = false;
    };
    struct BatchResult {
        std::vector<float> features;
        int32_t n_frames = 0;
    };
    class GpuBatcher;

    // Throws std::runtime_error "n_fft must be power of 2 for this FE" or
    // "invalid front-end configuration: <field>".
    MelSpectrogramExtractor(const MelSpecConfig& config, ggml_runtime::BackendManager* backends,
                            const BatchingConfig& batching);
    ~MelSpectrogramExtractor();
    MelSpectrogramExtractor(const MelSpectrogramExtractor&) = delete;
    MelSpectrogramExtractor& operator=(const MelSpectrogramExtractor&) = delete;

    // Builds the graph path on any manager, also a CPU-only one (tests and benchmarks of that path).
    struct ForceGraphPath {};
    KORVEL_HIDDEN MelSpectrogramExtractor(const MelSpecConfig& config, ggml_runtime::BackendManager* backends,
                                          const BatchingConfig& batching, ForceGraphPath);

    void init_window();
    void init_mel_basis();
    void set_mel_basis(const float* data, int rows, int cols);

    void compute(const float* samples, size_t n, std::vector<float>& out, int& n_frames, bool center,
                 bool normalize) const;

    BatchMetrics batch_metrics() const;

    const MelSpecConfig& config() const { return config_; }
    // The session of the graph path; null when the extractor runs on the CPU only.
    ggml_runtime::Session* gpu_session() const { return session_.get(); }

    const std::vector<float>& window() const { return window_; }
    const std::vector<float>& mel_basis() const { return mel_basis_; }

    void compute_gpu_via_session(const float* samples, size_t n, std::vector<float>& out, int& n_frames,
                                 bool center, bool normalize) const;
    std::vector<BatchResult> compute_gpu_batch_via_session(const std::vector<BatchRequest>& requests) const;

  private:
    void validate_config() const;
    void init_graph_path(const BatchingConfig& batching);
    void compute_cpu(const float* samples, size_t n, std::vector<float>& out, int& n_frames, bool center,
                     bool normalize) const;
    void finish_frames(size_t n, std::vector<float>& out, int n_frames, bool normalize) const;
    void index_band_ranges();

    MelSpecConfig config_;
    std::vector<float> window_;
    std::vector<float> mel_basis_;
    // Per band, the bins [first, last) outside which its weights are zero: the CPU path sums only those.
    std::vector<std::pair<int, int>> band_ranges_;
    ggml_runtime::BackendManager* backends_ = nullptr;
    std::unique_ptr<FeModule> fe_module_;
    std::unique_ptr<ggml_runtime::Session> session_;
    std::unique_ptr<GpuBatcher> gpu_batcher_;
    mutable std::mutex gpu_mutex_;
};

}  // namespace korvel::asr
