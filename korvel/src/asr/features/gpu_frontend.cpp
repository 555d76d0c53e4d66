// The graph path of the log-mel extractor: session set-up, batching and one batched graph run.
#include <algorithm>
#include <stdexcept>

#include "asr/features/fe_module.h"
#include "asr/features/gpu_batcher.h"
#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

MelSpectrogramExtractor::GpuBatcher::GpuBatcher(const MelSpectrogramExtractor* extractor,
                                                const BatchingConfig& config)
    : extractor_(extractor), batcher_(config, [this](const Key&, std::vector<BatchRequest> requests) {
          return extractor_->compute_gpu_batch_via_session(requests);
      }) {}

MelSpectrogramExtractor::BatchResult MelSpectrogramExtractor::GpuBatcher::run(const float* samples, size_t n,
                                                                              bool center, bool normalize) {
    BatchRequest request;
    request.samples.assign(samples, samples + n);
    request.center = center;
    request.normalize = normalize;
    return batcher_.run(Key{n, center, normalize}, std::move(request), batch_cohort_target());
}

void MelSpectrogramExtractor::init_graph_path(const BatchingConfig& batching) {
    fe_module_ = std::make_unique<FeModule>(config_, window_, mel_basis_);
    session_ = std::make_unique<ggml_runtime::Session>(*backends_, fe_module_.get(), nullptr);
    const bool batched = batching.enabled && batching.max_batch > 1;
    if (batched)
        session_->graph_cache_capacity =
            static_cast<size_t>(std::max(16, 2 * std::min(batching.max_batch, 32)));
    session_->setup();
    if (batched) gpu_batcher_ = std::make_unique<GpuBatcher>(this, batching);
}

void MelSpectrogramExtractor::compute_gpu_via_session(const float* samples, size_t n, std::vector<float>& out,
                                                      int& n_frames, bool center, bool normalize) const {
    std::vector<BatchRequest> requests(1);
    requests[0].samples.assign(samples, samples + n);
    requests[0].center = center;
    requests[0].normalize = normalize;
    std::vector<BatchResult> results = compute_gpu_batch_via_session(requests);
    out = std::move(results[0].features);
    n_frames = results[0].n_frames;
}

std::vector<MelSpectrogramExtractor::BatchResult> MelSpectrogramExtractor::compute_gpu_batch_via_session(
    const std::vector<BatchRequest>& requests) const {
    if (requests.empty()) return {};
    const size_t B = requests.size();
    const size_t n = requests[0].samples.size();
    const bool center = requests[0].center;
    const bool normalize = requests[0].normalize && config_.normalize;
    const int n_fft = config_.n_fft;
    const int n_mels = config_.n_mels;
    const int hop = mel_hop_samples(config_);
    // One zero after the samples in every block; an uncentred block also carries the end padding.
    const size_t L = center ? n + 1 : n + 1 + static_cast<size_t>(n_fft / 2);
    const size_t R = center ? 2 : 1;

    const int64_t reach = center ? static_cast<int64_t>(L) - n_fft % 2 : static_cast<int64_t>(L) - n_fft;
    if (reach < 0) return std::vector<BatchResult>(B);
    const int64_t frames64 = reach / hop + 1;
    if (frames64 > 2147483647) return std::vector<BatchResult>(B);
    const int frames = static_cast<int>(frames64);

    std::vector<float> host(B * R * L, 0.0f);
    for (size_t i = 0; i < B; ++i) {
        const BatchRequest& request = requests[i];
        if (request.samples.size() != n || request.center != center ||
            (request.normalize && config_.normalize) != normalize)
            throw std::runtime_error("GPU frontend batch contains incompatible inputs");
        float* block = host.data() + i * R * L;
        const std::vector<float>& x = request.samples;
        if (n > 0) block[0] = x[0];
        for (size_t j = 1; j < n; ++j)
            block[j] = config_.preemph != 0.0f ? x[j] - config_.preemph * x[j - 1] : x[j];
    }

    std::vector<float> features(B * static_cast<size_t>(frames) * n_mels);
    {
        std::lock_guard lock(gpu_mutex_);
        ggml_runtime::Session::Input input;
        input.name = "fe.in.audio";
        input.type = GGML_TYPE_F32;
        input.data = host.data();
        input.shape = {static_cast<int64_t>(L), static_cast<int64_t>(R), static_cast<int64_t>(B)};
        ggml_runtime::Session::Output output;
        output.index = 0;
        output.data = features.data();
        output.capacity = features.size() * sizeof(float);
        std::vector<ggml_runtime::Session::Output> outputs{output};
        session_->run({input}, outputs);
        if (outputs[0].ne[2] != static_cast<int64_t>(B))
            throw std::runtime_error("GPU frontend graph lost its batch dimension");
        if (outputs[0].ne[1] != frames)
            throw std::logic_error("GPU frontend graph frame count differs from the plan");
    }

    std::vector<BatchResult> results(B);
    const size_t per_request = static_cast<size_t>(frames) * n_mels;
    for (size_t i = 0; i < B; ++i) {
        results[i].n_frames = frames;
        results[i].features.assign(features.begin() + static_cast<ptrdiff_t>(i * per_request),
                                   features.begin() + static_cast<ptrdiff_t>((i + 1) * per_request));
        finish_frames(n, results[i].features, frames, normalize);
    }
    return results;
}

}  // namespace korvel::asr
