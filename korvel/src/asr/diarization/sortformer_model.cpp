#include "asr/diarization/sortformer_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "runtime/ggml/log.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

constexpr size_t kGraphCacheEntries = 48;
constexpr float kMasked = -1e9f;

}  // namespace

SortformerModel::SortformerModel(BackendManager& backend, const std::string& path, const BatchingConfig& batching) {
    loader_ = std::make_unique<GGUFLoader>(path);
    config_ = read_sortformer_config(*loader_);
    validate_sortformer_tensors(*loader_, config_, backend.params.pe_bin_path);
    const size_t fb = size_t(config_.features) * size_t(config_.n_fft / 2 + 1);
    const float* data = loader_->get_tensor_file_data("preprocessor.fb", fb * sizeof(float));
    mel_filterbank_.assign(data, data + fb);
    graph_ = std::make_unique<SortformerGraph>(config_);
    session_ = std::make_unique<Session>(backend, graph_.get(), loader_.get());
    session_->weight_load_hook = planar_q8_weight_load_hook();
    session_->graph_cache_capacity = kGraphCacheEntries;
    session_->setup();
    batcher_ = std::make_unique<SortformerBatcher>(*this, batching);
}

SortformerModel::~SortformerModel() {
    batcher_.reset();
    session_.reset();
    graph_.reset();
    loader_.reset();
}

int SortformerModel::subsampled_len(int n) const {
    const int halvings = int(std::log2(double(config_.encoder.subsampling_factor)));
    for (int i = 0; i < halvings; ++i) n = (n + 1) / 2;
    return n;
}

SortformerModel::ChunkOutput SortformerModel::run_chunk(const float* mel, int n_mel_frames, const float* spkcache,
                                                        int n_spkcache, const float* fifo, int n_fifo) {
    // A graph of zero frames would abort inside ggml.
    if (n_mel_frames < 1) throw std::invalid_argument("sortformer: a chunk needs at least one mel frame");
    return batcher_->run(mel, n_mel_frames, spkcache, n_spkcache, fifo, n_fifo);
}

SortformerModel::SortformerBatcher::SortformerBatcher(SortformerModel& model, const BatchingConfig& config)
    : model_(model), batcher_(config, [this](const Key& key, std::vector<Request> requests) {
          return execute(key, std::move(requests));
      }) {}

SortformerModel::ChunkOutput SortformerModel::SortformerBatcher::run(const float* mel, int n_mel_frames,
                                                                     const float* spkcache, int n_spkcache,
                                                                     const float* fifo, int n_fifo) {
    const size_t f = size_t(model_.config_.features), d = size_t(model_.config_.encoder.d_model);
    Request r;
    if (n_mel_frames > 0) r.mel.assign(mel, mel + size_t(n_mel_frames) * f);
    r.n_spkcache = std::max(0, n_spkcache);
    r.n_fifo = std::max(0, n_fifo);
    if (r.n_spkcache > 0) r.spkcache.assign(spkcache, spkcache + size_t(r.n_spkcache) * d);
    if (r.n_fifo > 0) r.fifo.assign(fifo, fifo + size_t(r.n_fifo) * d);
    return batcher_.run(Key(n_mel_frames), std::move(r), batch_cohort_target());
}

std::vector<SortformerModel::ChunkOutput> SortformerModel::SortformerBatcher::execute(const Key& key,
                                                                                      std::vector<Request>&& requests) {
    const SortformerModelConfig& c = model_.config_;
    const int64_t b = int64_t(requests.size()), t = key, f = c.features, d = c.encoder.d_model, n = c.num_speakers;
    const int64_t m = model_.subsampled_len(int(t));
    int64_t s = 0;
    for (const Request& r : requests) s = std::max<int64_t>(s, int64_t(r.n_spkcache) + r.n_fifo);
    for (const Request& r : requests) {
        if (int64_t(r.mel.size()) != f * t || int64_t(r.spkcache.size()) != d * r.n_spkcache ||
            int64_t(r.fifo.size()) != d * r.n_fifo)
            throw std::runtime_error("sortformer batch contains incompatible inputs");
    }
    const int64_t w = s + m;
    std::vector<float> mel(size_t(b * t * f), 0.0f), state(size_t(b * s * d), 0.0f);
    std::vector<float> attention(size_t(b * w), 0.0f), valid(size_t(b * w), 1.0f);
    bool padded = false;
    for (int64_t i = 0; i < b; ++i) {
        const Request& r = requests[size_t(i)];
        std::copy(r.mel.begin(), r.mel.end(), mel.begin() + i * t * f);
        // Right-aligned: padding first, then the cache, then the FIFO.
        const int64_t own = int64_t(r.n_spkcache) + r.n_fifo, pad = s - own;
        float* item = state.data() + i * s * d;
        std::copy(r.spkcache.begin(), r.spkcache.end(), item + pad * d);
        std::copy(r.fifo.begin(), r.fifo.end(), item + (pad + r.n_spkcache) * d);
        for (int64_t p = 0; p < pad; ++p) {
            attention[size_t(i * w + p)] = kMasked;
            valid[size_t(i * w + p)] = 0.0f;
        }
        padded = padded || pad > 0;
    }
    std::vector<Session::Input> inputs = {{"input.mel", GGML_TYPE_F32, mel.data(), {f, t, 1, b}}};
    if (s > 0) inputs.push_back({"input.state", GGML_TYPE_F32, state.data(), {d, s, b}});
    if (padded) {
        inputs.push_back({"input.attention_mask", GGML_TYPE_F32, attention.data(), {w, 1, 1, b}});
        inputs.push_back({"input.valid_mask", GGML_TYPE_F32, valid.data(), {1, w, b}});
    }
    std::vector<float> probs(size_t(w * n * b)), embs(size_t(m * d * b));
    std::vector<Session::Output> outputs(2);
    outputs[0].index = 0;
    outputs[0].data = probs.data();
    outputs[0].capacity = probs.size() * sizeof(float);
    outputs[1].index = 1;
    outputs[1].data = embs.data();
    outputs[1].capacity = embs.size() * sizeof(float);
    model_.session_->run(inputs, outputs);
    if (outputs[0].ne[1] != w || outputs[0].ne[2] != b || outputs[1].ne[1] != m || outputs[1].ne[2] != b) {
        throw std::runtime_error("sortformer: unexpected batched output shape (got total=" +
                                 std::to_string(outputs[0].ne[1]) + " chunk=" + std::to_string(outputs[1].ne[1]) +
                                 " batch=" + std::to_string(outputs[0].ne[2]) + "/" +
                                 std::to_string(outputs[1].ne[2]) + ", expected total=" + std::to_string(w) +
                                 " chunk=" + std::to_string(m) + " batch=" + std::to_string(b) + ")");
    }
    std::vector<ChunkOutput> results(requests.size());
    for (int64_t i = 0; i < b; ++i) {
        const Request& r = requests[size_t(i)];
        const int64_t own = int64_t(r.n_spkcache) + r.n_fifo;
        ChunkOutput& o = results[size_t(i)];
        const float* first = probs.data() + (i * w + (s - own)) * n;
        o.preds.assign(first, first + (own + m) * n);
        o.n_pred_frames = int32_t(own + m);
        o.chunk_embs.assign(embs.begin() + i * m * d, embs.begin() + (i + 1) * m * d);
        o.n_chunk_frames = int32_t(m);
    }
    return results;
}

}  // namespace korvel::asr
