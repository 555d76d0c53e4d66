// The log-mel extractor: configuration checks, window, filterbank, the CPU pipeline and the finishing
// steps shared with the graph path (gpu_frontend.cpp).
#include "korvel/mel_spectrogram.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "asr/features/fe_module.h"
#include "asr/features/fft.h"
#include "asr/features/gpu_batcher.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/diagnostics.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

namespace {

[[noreturn]] void invalid(const char* field) {
    throw std::runtime_error(std::string("invalid front-end configuration: ") + field);
}

// Seconds times rate plus one half must give a positive length that fits an int.
bool length_fits(float seconds, int32_t rate) {
    const double samples = static_cast<double>(seconds) * rate + 0.5;
    return std::isfinite(seconds) && samples >= 1.0 && samples < 2147483647.0;
}

float mel_of(float hz) {
    return 1127.0f * std::log(1.0f + hz / 700.0f);
}
float hz_of(float mel) {
    return 700.0f * (std::exp(mel / 1127.0f) - 1.0f);
}

}  // namespace

MelSpectrogramExtractor::MelSpectrogramExtractor(const MelSpecConfig& config,
                                                 ggml_runtime::BackendManager* backends,
                                                 const BatchingConfig& batching)
    : config_(config), backends_(backends) {
    if (!(config_.f_max > 0.0f)) config_.f_max = static_cast<float>(config_.sample_rate) * 0.5f;
    validate_config();
    init_window();
    init_mel_basis();
    if (backends_ && backends_->gpu_backend) init_graph_path(batching);
}

MelSpectrogramExtractor::MelSpectrogramExtractor(const MelSpecConfig& config,
                                                 ggml_runtime::BackendManager* backends,
                                                 const BatchingConfig& batching, ForceGraphPath)
    : config_(config), backends_(backends) {
    if (!(config_.f_max > 0.0f)) config_.f_max = static_cast<float>(config_.sample_rate) * 0.5f;
    validate_config();
    init_window();
    init_mel_basis();
    if (!backends_)
        throw std::invalid_argument("MelSpectrogramExtractor: the graph path needs a backend manager");
    init_graph_path(batching);
}

// The batcher goes first, so queued requests still complete on a live session.
MelSpectrogramExtractor::~MelSpectrogramExtractor() {
    gpu_batcher_.reset();
    session_.reset();
    fe_module_.reset();
}

void MelSpectrogramExtractor::validate_config() const {
    // The power-of-two test keeps its own text; halving stops below 3, so 1 and 2 pass.
    for (int n = config_.n_fft; n >= 3; n /= 2) {
        if (n % 2 != 0) throw std::runtime_error("n_fft must be power of 2 for this FE");
    }
    if (config_.sample_rate <= 0) invalid("sample_rate");
    if (config_.n_fft < 1) invalid("n_fft");
    if (config_.n_mels < 1) invalid("n_mels");
    if (!length_fits(config_.window_size, config_.sample_rate)) invalid("window_size");
    const int win = mel_window_samples(config_);
    if (win < 1 || win > config_.n_fft) invalid("window_size");
    if (!length_fits(config_.window_stride, config_.sample_rate) || mel_hop_samples(config_) < 1)
        invalid("window_stride");
    if (!std::isfinite(config_.preemph)) invalid("preemph");
    if (!std::isfinite(config_.log_guard)) invalid("log_guard");
    if (!std::isfinite(config_.f_min) || config_.f_min < 0.0f) invalid("f_min");
    if (!std::isfinite(config_.f_max) || !(config_.f_min < config_.f_max)) invalid("f_max");
}

void MelSpectrogramExtractor::init_window() {
    const int win = mel_window_samples(config_);
    window_.assign(static_cast<size_t>(win), 0.0f);
    const float denominator = static_cast<float>(config_.hann_periodic ? win : win - 1);
    for (int i = 0; i < win; ++i) {
        // A symmetric window of one sample has no denominator; its single value is the peak.
        window_[i] = denominator > 0.0f
                         ? 0.5f * (1.0f - std::cos(6.2831855f * static_cast<float>(i) / denominator))
                         : 1.0f;
    }
}

void MelSpectrogramExtractor::init_mel_basis() {
    const int n_mels = config_.n_mels;
    const int bins = config_.n_fft / 2 + 1;
    const float mel_lo = mel_of(config_.f_min);
    const float mel_hi = mel_of(config_.f_max);
    std::vector<float> edges(static_cast<size_t>(n_mels) + 2);
    for (int i = 0; i < n_mels + 2; ++i) {
        edges[i] = hz_of(mel_lo + (mel_hi - mel_lo) * static_cast<float>(i) / static_cast<float>(n_mels + 1));
    }
    mel_basis_.assign(static_cast<size_t>(n_mels) * bins, 0.0f);
    for (int m = 0; m < n_mels; ++m) {
        const float l = edges[m], c = edges[m + 1], r = edges[m + 2];
        for (int k = 0; k < bins; ++k) {
            const float f = static_cast<float>(k) * static_cast<float>(config_.sample_rate) /
                            static_cast<float>(config_.n_fft);
            float w = 0.0f;
            if (l <= f && f <= c) {
                w = (f - l) / (c - l + 1e-12f);
            } else if (c <= f && f <= r) {
                w = (r - f) / (r - c + 1e-12f);
            }
            mel_basis_[static_cast<size_t>(m) * bins + k] = std::max(w, 0.0f);
        }
    }
    index_band_ranges();
}

void MelSpectrogramExtractor::index_band_ranges() {
    const int bins = config_.n_fft / 2 + 1;
    band_ranges_.assign(static_cast<size_t>(config_.n_mels), {0, 0});
    for (int m = 0; m < config_.n_mels; ++m) {
        const float* row = mel_basis_.data() + static_cast<size_t>(m) * bins;
        int first = 0, last = bins;
        while (first < bins && row[first] == 0.0f) ++first;
        while (last > first && row[last - 1] == 0.0f) --last;
        band_ranges_[m] = {first, last};
    }
}

void MelSpectrogramExtractor::set_mel_basis(const float* data, int rows, int cols) {
    const int bins = config_.n_fft / 2 + 1;
    if (rows != config_.n_mels || cols != bins) {
        throw std::runtime_error("MelSpectrogramExtractor::set_mel_basis: shape mismatch - got (" +
                                 std::to_string(rows) + ", " + std::to_string(cols) + "), expected (" +
                                 std::to_string(config_.n_mels) + ", " + std::to_string(bins) + ")");
    }
    mel_basis_.assign(data, data + static_cast<size_t>(rows) * cols);
    index_band_ranges();
    if (fe_module_ && session_) {
        std::lock_guard lock(gpu_mutex_);
        fe_module_->update_mel_basis(session_.get(), data, rows, cols);
    }
}

void MelSpectrogramExtractor::compute(const float* samples, size_t n, std::vector<float>& out, int& n_frames,
                                      bool center, bool normalize) const {
    const auto started = std::chrono::steady_clock::now();
    const bool graph_path = session_ && n > 0;
    if (graph_path) {
        const bool both = normalize && config_.normalize;
        if (gpu_batcher_) {
            BatchResult result = gpu_batcher_->run(samples, n, center, both);
            out = std::move(result.features);
            n_frames = result.n_frames;
        } else {
            compute_gpu_via_session(samples, n, out, n_frames, center, both);
        }
    } else {
        compute_cpu(samples, n, out, n_frames, center, normalize);
    }
    if (ggml_runtime::timing_enabled()) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "[timing] fe path=%s n_samples=%zu n_frames=%d = %.2f ms\n",
                     graph_path ? "gpu" : "cpu", n, n_frames, ms);
    }
}

void MelSpectrogramExtractor::compute_cpu(const float* samples, size_t n, std::vector<float>& out,
                                          int& n_frames, bool center, bool normalize) const {
    const int n_fft = config_.n_fft;
    const int n_mels = config_.n_mels;
    const int hop = mel_hop_samples(config_);
    const int win = static_cast<int>(window_.size());
    const int bins = n_fft / 2 + 1;
    const size_t half = n_fft >= 2 ? static_cast<size_t>(n_fft / 2) : 0;
    const size_t lead = center ? half : 0;

    // Padded, pre-emphasised copy; each step reads the unfiltered previous sample.
    std::vector<float> padded(lead + n + half, 0.0f);
    if (n > 0) {
        padded[lead] = samples[0];
        for (size_t i = 1; i < n; ++i)
            padded[lead + i] =
                config_.preemph != 0.0f ? samples[i] - config_.preemph * samples[i - 1] : samples[i];
    }
    const size_t P = padded.size();
    if (P < static_cast<size_t>(n_fft)) {
        out.clear();
        n_frames = 0;
        return;
    }
    const uint64_t frames_minus_one = (P - static_cast<size_t>(n_fft)) / static_cast<size_t>(hop);
    if (frames_minus_one >= 2147483647ull) {
        out.clear();
        n_frames = 0;
        return;
    }
    const int frames = static_cast<int>(frames_minus_one + 1);
    out.assign(static_cast<size_t>(frames) * n_mels, 0.0f);

    // Eight frames per transform call, one per lane: the same arithmetic as one frame at a time.
    constexpr int lanes = FftPlan::kLanes;
    const FftPlan plan(n_fft);
    std::vector<float> re(static_cast<size_t>(n_fft) * lanes), im(re.size());
    std::vector<float> power(static_cast<size_t>(bins));
    const int offset = config_.stft_center_window ? (n_fft - win) / 2 : 0;
    for (int t0 = 0; t0 < frames; t0 += lanes) {
        const int count = std::min(lanes, frames - t0);
        std::fill(re.begin(), re.end(), 0.0f);
        std::fill(im.begin(), im.end(), 0.0f);
        for (int l = 0; l < count; ++l) {
            const float* frame = padded.data() + static_cast<size_t>(t0 + l) * hop + offset;
            for (int j = 0; j < win; ++j) re[static_cast<size_t>(offset + j) * lanes + l] = frame[j] * window_[j];
        }
        plan.forward_lanes(re.data(), im.data());
        for (int l = 0; l < count; ++l) {
            for (int k = 0; k < bins; ++k) {
                const float r = re[static_cast<size_t>(k) * lanes + l], i = im[static_cast<size_t>(k) * lanes + l];
                power[k] = r * r + i * i;
            }
            float* row = out.data() + static_cast<size_t>(t0 + l) * n_mels;
            for (int m = 0; m < n_mels; ++m) {
                // Zero weights add nothing to a sum of finite powers, so the band's own range suffices.
                const float* weights = mel_basis_.data() + static_cast<size_t>(m) * bins;
                float s = 0.0f;
                for (int k = band_ranges_[m].first; k < band_ranges_[m].second; ++k)
                    s = std::fmaf(weights[k], power[k], s);
                row[m] = std::log(s + config_.log_guard);
            }
        }
    }
    n_frames = frames;
    finish_frames(n, out, frames, normalize && config_.normalize);
}

void MelSpectrogramExtractor::finish_frames(size_t n, std::vector<float>& out, int n_frames,
                                            bool normalize) const {
    const int n_mels = config_.n_mels;
    const int64_t valid64 = static_cast<int64_t>(n / static_cast<size_t>(mel_hop_samples(config_)));
    const int valid = static_cast<int>(std::min<int64_t>(valid64, std::numeric_limits<int32_t>::max()));
    const int usable = std::min(n_frames, valid);
    if (config_.mask_invalid_frames && valid < n_frames) {
        std::fill(out.begin() + static_cast<ptrdiff_t>(usable) * n_mels, out.end(), 0.0f);
    }
    if (!normalize) return;
    for (int m = 0; m < n_mels; ++m) {
        double mean = 0.0, var = 0.0;
        if (usable > 0) {
            for (int t = 0; t < usable; ++t) mean += out[static_cast<size_t>(t) * n_mels + m];
            mean /= usable;
            for (int t = 0; t < usable; ++t) {
                const double d = out[static_cast<size_t>(t) * n_mels + m] - mean;
                var += d * d;
            }
            if (usable >= 2) var /= (usable - 1);
        }
        const double scale = 1.0 / (std::sqrt(var) + 1e-5);
        for (int t = 0; t < n_frames; ++t) {
            float& v = out[static_cast<size_t>(t) * n_mels + m];
            v = (t < valid && usable > 0) ? static_cast<float>(scale * (v - mean)) : 0.0f;
        }
    }
}

BatchMetrics MelSpectrogramExtractor::batch_metrics() const {
    return gpu_batcher_ ? gpu_batcher_->metrics() : BatchMetrics{};
}

}  // namespace korvel::asr
