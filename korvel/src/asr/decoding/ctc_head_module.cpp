#include "asr/decoding/ctc_head_module.h"

#include <vector>

#include "runtime/ggml/session.h"

namespace korvel::asr {

using namespace ggml_runtime;

CtcHeadModule::CtcHeadModule(const std::string& prefix, const CtcConfig& cfg)
    : prefix_(prefix),
      cfg_(cfg),
      eye_name_(prefix + ".argmax_eye"),
      conv_(std::make_unique<Conv1D>("decoder.decoder_layers.0", cfg.encoder_dim, cfg.num_classes + 1, 1, 1,
                                     0, 1, true, false)) {}

CtcHeadModule::~CtcHeadModule() = default;

void CtcHeadModule::define_tensors(Session* session) {
    conv_->define_tensors(session);
    const int64_t c = cfg_.num_classes + 1;
    session->weights->create_tensor_2d(eye_name_, GGML_TYPE_F32, c, c);
}

void CtcHeadModule::set_data(Session* session) {
    conv_->set_data(session);
    const size_t c = static_cast<size_t>(cfg_.num_classes) + 1;
    std::vector<float> eye(c * c, 0.0f);
    for (size_t i = 0; i < c; ++i) eye[i * c + i] = 1.0f;
    ggml_backend_tensor_set(session->weights->get_tensor_by_name(eye_name_).tensor, eye.data(), 0,
                            eye.size() * sizeof(float));
}

TensorBag CtcHeadModule::build_probs(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor x = inputs.get_tensor(0);
    ggml_context* ctx = graph->get_ctx_of_buffer_type(x.buft).ctx;
    TensorBag conv_in;
    conv_in.add_tensor({ggml_cont(ctx, ggml_permute(ctx, x.tensor, 1, 0, 2, 3)), x.buft});   // [F, W, B]
    ggml_tensor* logits = conv_->build_graph(session, conv_in, graph).get_tensor(0).tensor;  // [F, C+1, B]
    logits = ggml_cont(ctx, ggml_permute(ctx, logits, 1, 0, 2, 3));
    TensorBag out;
    out.add_tensor({ggml_soft_max(ctx, logits), x.buft});
    return out;
}

TensorBag CtcHeadModule::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor probs = build_probs(session, inputs, graph).get_tensor(0);
    ggml_context* ctx = graph->get_ctx_of_buffer_type(probs.buft).ctx;
    TensorBag out;
    out.add_tensor({ggml_log(ctx, probs.tensor), probs.buft});
    return out;
}

TensorBag CtcHeadModule::build_greedy_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor probs = build_probs(session, inputs, graph).get_tensor(0);
    ggml_context* ctx = graph->get_ctx_of_buffer_type(probs.buft).ctx;
    const int64_t c = probs.tensor->ne[0], frames = probs.tensor->ne[1], batch = probs.tensor->ne[2];
    ggml_tensor* flat = ggml_reshape_2d(ctx, probs.tensor, c, frames * batch);
    ggml_tensor* ids = ggml_argmax(ctx, flat);  // [F*B]
    // The probability at the argmax without a gather: the one-hot row of the identity picks it out.
    ggml_tensor* eye = session->weights->get_tensor_by_name(eye_name_).tensor;
    ggml_tensor* onehot = ggml_get_rows(ctx, eye, ids);                   // [C+1, F*B]
    ggml_tensor* best = ggml_sum_rows(ctx, ggml_mul(ctx, onehot, flat));  // [1, F*B]
    TensorBag out;
    out.add_tensor({ggml_reshape_2d(ctx, ids, frames, batch), probs.buft});
    out.add_tensor({ggml_reshape_2d(ctx, best, frames, batch), probs.buft});
    return out;
}

}  // namespace korvel::asr
