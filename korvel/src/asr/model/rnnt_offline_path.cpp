#include "asr/model/rnnt_offline_path.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace korvel::asr {

using namespace ggml_runtime;

void RnntModel::RnntEncoderTail::define_tensors(Session* session) {
    joint_->define_encoder_tensors(session);
    if (prompt_fusion_) prompt_fusion_->define_tensors(session);
}

void RnntModel::RnntEncoderTail::set_data(Session* session) {
    joint_->set_encoder_data(session);
    if (prompt_fusion_) prompt_fusion_->set_data(session);
}

TensorBag RnntModel::RnntEncoderTail::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    ggml_bf_tensor x = inputs.get_tensor(0);
    if (prompt_fusion_ && inputs.tensor_count() == 2) {
        TensorBag fuse;
        fuse.add_tensor(x);
        fuse.add_tensor(inputs.get_tensor(1));
        x = prompt_fusion_->build_graph(session, fuse, graph).get_tensor(0);
    }
    TensorBag out;
    out.add_tensor(joint_->build_encoder_projection(session, x, graph));
    return out;
}

void RnntModel::OfflineEncoderRoot::define_tensors(Session* session) {
    encoder_->define_tensors(session);
    tail_->define_tensors(session);
}

void RnntModel::OfflineEncoderRoot::set_data(Session* session) {
    encoder_->set_data(session);
    tail_->set_data(session);
}

TensorBag RnntModel::OfflineEncoderRoot::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    TensorBag encoded = encoder_->build_graph(session, inputs, graph);
    TensorBag tail_in;
    tail_in.add_tensor(encoded.get_tensor(0));
    if (inputs.tensor_count() > 1) tail_in.add_tensor(inputs.get_tensor(1));
    return tail_->build_graph(session, tail_in, graph);
}

RnntModel::OfflineEncoderBatcher::OfflineEncoderBatcher(RnntModel* model, const BatchingConfig& config)
    : model_(model), batcher_(config, [this](const int& frames, std::vector<Request> requests) {
          return execute(frames, std::move(requests));
      }) {}

int RnntModel::OfflineEncoderBatcher::encoded_length(int frames, int subsampling_factor, bool causal) {
    const int k = subsampling_factor >= 2 ? int(std::log2(double(subsampling_factor))) : 0;
    int e = frames;
    for (int i = 0; i < k; ++i) e = causal ? e / 2 + 1 : (e + 1) / 2;
    return e;
}

RnntModel::OfflineEncoderBatcher::Result RnntModel::OfflineEncoderBatcher::run(const float* features, int frames,
                                                                                int prompt) {
    Request r;
    r.features.assign(features, features + size_t(frames) * size_t(model_->encoder_config().feat_in));
    r.prompt = prompt;
    return batcher_.run(frames, std::move(r), batch_cohort_target());
}

std::vector<RnntModel::OfflineEncoderBatcher::Result> RnntModel::OfflineEncoderBatcher::execute(
    int frames, std::vector<Request> requests) {
    const EncoderConfig& enc = model_->encoder_config();
    const size_t f = size_t(enc.feat_in), d = size_t(model_->cfg_.joint_dim), n = requests.size();
    const size_t t = size_t(frames);
    const size_t p = size_t(model_->num_prompts_);
    const bool fusion = model_->prompt_fusion_ != nullptr;
    const size_t e =
        size_t(encoded_length(frames, enc.subsampling_factor, enc.conv_context == ConvContext::Causal));

    std::vector<float> features(f * t * n);
    for (size_t i = 0; i < n; ++i) {
        if (requests[i].features.size() != f * t) {
            throw std::runtime_error("offline transducer feature shape mismatch");
        }
        std::memcpy(features.data() + i * f * t, requests[i].features.data(), f * t * sizeof(float));
    }
    std::vector<Session::Input> inputs(1);
    inputs[0].name = "input.features";
    inputs[0].type = GGML_TYPE_F32;
    inputs[0].data = features.data();
    inputs[0].shape = {int64_t(f), int64_t(t), 1, int64_t(n)};
    std::vector<float> prompt;
    if (fusion) {
        prompt.assign(p * e * n, 0.0f);
        for (size_t i = 0; i < n; ++i) {
            const int32_t k = requests[i].prompt;
            if (k < 0 || size_t(k) >= p) continue;
            for (size_t j = 0; j < e; ++j) prompt[(i * e + j) * p + size_t(k)] = 1.0f;
        }
        Session::Input in;
        in.name = "encoder.offline.prompt";
        in.type = GGML_TYPE_F32;
        in.data = prompt.data();
        in.shape = {int64_t(p), int64_t(e), int64_t(n)};
        inputs.push_back(in);
    }
    std::vector<float> out(d * e * n);
    std::vector<Session::Output> outputs(1);
    outputs[0].index = 0;
    outputs[0].data = out.data();
    outputs[0].capacity = out.size() * sizeof(float);
    model_->offline_session_->run(inputs, outputs);
    if (outputs[0].ne[0] != int64_t(d) || outputs[0].ne[2] != int64_t(n)) {
        throw std::runtime_error("offline transducer graph lost its batch dimension");
    }
    const size_t got = size_t(outputs[0].ne[1]);
    std::vector<Result> results(n);
    for (size_t i = 0; i < n; ++i) {
        results[i].frames.assign(out.begin() + long(i * d * got), out.begin() + long((i + 1) * d * got));
        results[i].length = int32_t(got);
    }
    return results;
}

RnntModel::RnntDecoderState::~RnntDecoderState() {
    if (model_ != nullptr && slot_ >= 0) model_->release_decoder_slot(slot_);
}

}  // namespace korvel::asr
