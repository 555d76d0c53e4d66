#include "asr/pnc/pnc_model.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace korvel::asr::pnc {

using namespace ggml_runtime;

namespace {

constexpr float kMasked = -1e9f;

}  // namespace

PncModel::PncModel(BackendManager& manager, const std::string& path, const BatchingConfig& config)
    : manager_(manager) {
    loader_ = std::make_unique<GGUFLoader>(path);
    config_ = read_pnc_config(*loader_);
    module_ = std::make_unique<PncBertModule>(config_);
    session_ = std::make_unique<Session>(manager_, module_.get(), loader_.get());
    const int batch = config.enabled ? std::max(1, config.max_batch) : 1;
    session_->graph_cache_capacity = size_t(std::max(16, 2 * std::min(batch, 16)));
    session_->setup();
    batcher_ = std::make_unique<PncBatcher>(this, config);
}

PncModel::~PncModel() {
    batcher_.reset();
    session_.reset();
    module_.reset();
    loader_.reset();
}

void PncModel::infer(const int* ids, int n, std::vector<int>& punct, std::vector<int>& capit) {
    if (hook_ && hook_(ids, n, punct, capit)) return;
    PncBatcher::Result r = batcher_->run(ids, n);
    punct.assign(r.punct.begin(), r.punct.end());
    capit.assign(r.capit.begin(), r.capit.end());
}

PncModel::PncBatcher::PncBatcher(PncModel* model, const BatchingConfig& config)
    : model_(model), batcher_(config, [this](const int& key, std::vector<std::vector<int32_t>> requests) {
          return execute(key, std::move(requests));
      }) {}

PncModel::PncBatcher::Result PncModel::PncBatcher::run(const int* ids, int n) {
    std::vector<int32_t> request(ids, ids + n);
    return batcher_.run((n + 15) / 16 * 16, std::move(request), batch_cohort_target());
}

std::vector<PncModel::PncBatcher::Result> PncModel::PncBatcher::execute(
    const int&, std::vector<std::vector<int32_t>> requests) {
    const int64_t b = int64_t(requests.size());
    int64_t l = 0;
    for (const auto& r : requests) l = std::max<int64_t>(l, int64_t(r.size()));
    if (l == 0) return std::vector<Result>(requests.size());
    const size_t cells = size_t(b * l);
    std::vector<int32_t> ids(cells, model_->config_.pad_id), pos(cells), typ(cells, 0);
    std::vector<float> mask(cells, 0.0f);
    for (int64_t i = 0; i < b; ++i) {
        std::copy(requests[i].begin(), requests[i].end(), ids.begin() + i * l);
        for (int64_t t = 0; t < l; ++t) {
            pos[size_t(i * l + t)] = int32_t(t);
            if (t >= int64_t(requests[i].size())) mask[size_t(i * l + t)] = kMasked;
        }
    }
    std::vector<Session::Input> inputs = {
        {"pnc.in.ids", GGML_TYPE_I32, ids.data(), {l, b}},
        {"pnc.in.pos", GGML_TYPE_I32, pos.data(), {l, b}},
        {"pnc.in.typ", GGML_TYPE_I32, typ.data(), {l, b}},
    };
    // A lone sequence is never padded, so it runs the smaller graph without a mask.
    if (b > 1) inputs.push_back({"pnc.in.mask", GGML_TYPE_F32, mask.data(), {l, 1, 1, b}});
    std::vector<std::vector<int32_t>> labels(size_t(2 * b), std::vector<int32_t>(size_t(l)));
    std::vector<Session::Output> outputs(size_t(2 * b));
    for (size_t o = 0; o < outputs.size(); ++o) {
        outputs[o].index = int32_t(o);
        outputs[o].data = labels[o].data();
        outputs[o].capacity = labels[o].size() * sizeof(int32_t);
    }
    model_->session_->run(inputs, outputs);
    std::vector<Result> results(requests.size());
    for (int64_t i = 0; i < b; ++i) {
        const size_t n = requests[i].size();
        results[i].punct.assign(labels[i].begin(), labels[i].begin() + long(n));
        results[i].capit.assign(labels[b + i].begin(), labels[b + i].begin() + long(n));
    }
    return results;
}

}  // namespace korvel::asr::pnc
