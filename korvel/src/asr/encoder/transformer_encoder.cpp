#include "asr/encoder/transformer_encoder.h"

#include <cmath>

#include "asr/encoder/graph_util.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

ggml_bf_tensor apply(Module* m, Session* s, TensorContainer* g, ggml_bf_tensor x) {
    TensorBag bag;
    bag.add_tensor(x);
    return m->build_graph(s, bag, g).get_tensor(0);
}

}  // namespace

TransformerBlock::TransformerBlock(const std::string& name, const TransformerConfig& cfg) : cfg_(cfg) {
    const int h = cfg.hidden_size;
    const int64_t shape[4] = {h, 1, 1, 1};
    query_ = std::make_unique<Linear>(name + ".first_sub_layer.query_net", h, h, true);
    key_ = std::make_unique<Linear>(name + ".first_sub_layer.key_net", h, h, true);
    value_ = std::make_unique<Linear>(name + ".first_sub_layer.value_net", h, h, true);
    out_ = std::make_unique<Linear>(name + ".first_sub_layer.out_projection", h, h, true);
    norm1_ = std::make_unique<LayerNorm>(name + ".layer_norm_1", shape);
    dense_in_ = std::make_unique<Linear>(name + ".second_sub_layer.dense_in", h, cfg.inner_size, true);
    dense_out_ = std::make_unique<Linear>(name + ".second_sub_layer.dense_out", cfg.inner_size, h, true);
    norm2_ = std::make_unique<LayerNorm>(name + ".layer_norm_2", shape);
}

TransformerBlock::~TransformerBlock() = default;

std::vector<Module*> TransformerBlock::children() const {
    return {query_.get(), key_.get(),      value_.get(),     out_.get(),
            norm1_.get(), dense_in_.get(), dense_out_.get(), norm2_.get()};
}

void TransformerBlock::define_tensors(Session* session) {
    for (Module* m : children()) m->define_tensors(session);
}

void TransformerBlock::set_data(Session* session) {
    for (Module* m : children()) m->set_data(session);
}

TensorBag TransformerBlock::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor x = inputs.get_tensor(0);
    ggml_context* ctx = graph::ctx_of(graph, x);
    const int64_t hid = cfg_.hidden_size, h = cfg_.n_heads, dk = hid / h;
    const int64_t t = x.tensor->ne[1], b = x.tensor->ne[2];
    auto heads = [&](ggml_tensor* p) {
        return ggml_cont(
            ctx, ggml_permute(ctx, ggml_reshape_4d(ctx, p, dk, h, t, b), 0, 2, 1, 3));  // [dk, T, H, B]
    };
    ggml_tensor* q = heads(apply(query_.get(), session, graph, x).tensor);
    ggml_tensor* k = heads(apply(key_.get(), session, graph, x).tensor);
    ggml_tensor* v = apply(value_.get(), session, graph, x).tensor;

    ggml_tensor* scores = ggml_scale_inplace(ctx, ggml_mul_mat(ctx, k, q), 1.0f / std::sqrt(float(dk)));
    if (inputs.tensor_count() > 1) scores = ggml_add(ctx, scores, inputs.get_tensor(1).tensor);
    ggml_tensor* probs = ggml_soft_max_inplace(ctx, scores);  // [T_k, T_q, H, B]

    ggml_tensor* vt = ggml_reshape_4d(ctx, v, dk, h, t, b);
    vt = ggml_cont(ctx, ggml_permute(ctx, ggml_permute(ctx, vt, 2, 1, 0, 3), 0, 2, 1, 3));  // [T, dk, H, B]
    ggml_tensor* context = ggml_mul_mat(ctx, vt, probs);                                    // [dk, T, H, B]
    context = ggml_reshape_3d(ctx, ggml_cont(ctx, ggml_permute(ctx, context, 0, 2, 1, 3)), hid, t, b);

    ggml_bf_tensor a = apply(out_.get(), session, graph, {context, x.buft});
    ggml_bf_tensor h1 = apply(norm1_.get(), session, graph, {ggml_add(ctx, a.tensor, x.tensor), x.buft});
    ggml_bf_tensor f = apply(dense_in_.get(), session, graph, h1);
    f.tensor = ggml_relu(ctx, f.tensor);
    f = apply(dense_out_.get(), session, graph, f);
    ggml_bf_tensor out = apply(norm2_.get(), session, graph, {ggml_add(ctx, f.tensor, h1.tensor), x.buft});

    TensorBag result;
    result.add_tensor(out);
    for (size_t i = 1; i < inputs.tensor_count(); ++i) result.add_tensor(inputs.get_tensor(i));
    return result;
}

TransformerEncoderModule::TransformerEncoderModule(const std::string& name, const TransformerConfig& cfg)
    : cfg_(cfg) {
    for (int i = 0; i < cfg.n_layers; ++i) {
        blocks_.push_back(std::make_unique<TransformerBlock>(name + ".layers." + std::to_string(i), cfg));
    }
}

TransformerEncoderModule::~TransformerEncoderModule() = default;

void TransformerEncoderModule::define_tensors(Session* session) {
    for (auto& b : blocks_) b->define_tensors(session);
}

void TransformerEncoderModule::set_data(Session* session) {
    for (auto& b : blocks_) b->set_data(session);
}

TensorBag TransformerEncoderModule::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    TensorBag bag = inputs;
    for (auto& b : blocks_) bag = b->build_graph(session, bag, graph);
    return bag;
}

}  // namespace korvel::asr
