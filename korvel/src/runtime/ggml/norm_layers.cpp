// LayerNorm and BatchNorm1d.
#include <stdexcept>

#include "runtime/ggml/layers.h"
#include "runtime/ggml/session.h"

namespace ggml_runtime {

LayerNorm::LayerNorm(const std::string& prefix, const int64_t shape[4])
    : prefix_(prefix), weight_name_(prefix + ".weight"), bias_name_(prefix + ".bias") {
    for (int i = 0; i < 4; ++i) shape_[i] = shape[i];
}

void LayerNorm::define_tensors(Session* session) {
    TensorContainer& w = *session->weights;
    weight_ = w.create_tensor_4d(weight_name_, GGML_TYPE_F32, shape_[0], shape_[1], shape_[2], 1);
    bias_tensor_ = w.create_tensor_4d(bias_name_, GGML_TYPE_F32, shape_[0], 1, 1, 1);
}

TensorBag LayerNorm::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor w = session->weights->get_tensor_by_name(weight_name_);
    ggml_tensor* b = session->weights->get_tensor_by_name(bias_name_).tensor;
    ggml_context* ctx = graph->get_ctx_of_buffer_type(w.buft).ctx;
    ggml_tensor* x = inputs.get_tensor(0).tensor;
    ggml_tensor* y = ggml_add(ctx, ggml_mul(ctx, ggml_norm(ctx, x, 1e-5f), w.tensor), b);
    TensorBag out;
    out.add_tensor({y, w.buft});
    return out;
}

void LayerNorm::set_data(Session* session) {
    const ggml_type weight_type = session->loader->get_tensor_type(weight_name_);
    const ggml_type bias_type = session->loader->get_tensor_type(bias_name_);
    if (weight_type != GGML_TYPE_F32 || bias_type != GGML_TYPE_F32) {
        throw std::runtime_error("layer norm(" + prefix_ + ") weight " + weight_name_ + " or bias " +
                                 bias_name_ + " is not f32 (got types " +
                                 std::to_string(static_cast<int>(weight_type)) + "/" +
                                 std::to_string(static_cast<int>(bias_type)) + ")");
    }
    session->load_weight(weight_name_);
    session->load_weight(bias_name_);
}

BatchNorm1d::BatchNorm1d(const std::string& prefix, int num_features, bool affine)
    : weight_name_(prefix + ".weight"),
      bias_name_(prefix + ".bias"),
      mean_name_(prefix + ".running_mean"),
      var_name_(prefix + ".running_var"),
      eps_name_(prefix + ".eps"),
      num_features_(num_features),
      affine_(affine) {}

void BatchNorm1d::define_tensors(Session* session) {
    if (!affine_) throw std::runtime_error("BatchNorm1d without affine is not supported");
    TensorContainer& w = *session->weights;
    weight_ = w.create_tensor_2d(weight_name_, GGML_TYPE_F32, 1, num_features_);
    bias_tensor_ = w.create_tensor_2d(bias_name_, GGML_TYPE_F32, 1, num_features_);
    mean_ = w.create_tensor_2d(mean_name_, GGML_TYPE_F32, 1, num_features_);
    var_ = w.create_tensor_2d(var_name_, GGML_TYPE_F32, 1, num_features_);
    eps_ = w.create_tensor_1d(eps_name_, GGML_TYPE_F32, 1);
}

TensorBag BatchNorm1d::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    return normalize(session, std::move(inputs), graph, false);
}

TensorBag BatchNorm1d::build_graph_features_first(Session* session, TensorBag inputs,
                                                  TensorContainer* graph) {
    return normalize(session, std::move(inputs), graph, true);
}

TensorBag BatchNorm1d::normalize(Session* session, TensorBag inputs, TensorContainer* graph,
                                 bool features_first) {
    const ggml_bf_tensor in = inputs.get_tensor(0);
    ggml_context* ctx = graph->get_ctx_of_buffer_type(in.buft).ctx;
    TensorContainer& w = *session->weights;
    // The parameters are stored [1, F]; features first they broadcast as [F, 1].
    auto param = [&](const std::string& name) {
        ggml_tensor* t = w.get_tensor_by_name(name).tensor;
        return features_first ? ggml_reshape_2d(ctx, t, num_features_, 1) : t;
    };
    ggml_tensor* centred = ggml_sub(ctx, in.tensor, param(mean_name_));
    ggml_tensor* deviation =
        ggml_sqrt_inplace(ctx, ggml_add(ctx, param(var_name_), w.get_tensor_by_name(eps_name_).tensor));
    ggml_tensor* y = ggml_div(ctx, centred, deviation);
    y = ggml_mul_inplace(ctx, y, param(weight_name_));
    y = ggml_add_inplace(ctx, y, param(bias_name_));
    TensorBag out;
    out.add_tensor({y, in.buft});
    return out;
}

void BatchNorm1d::set_data(Session* session) {
    session->load_weight(weight_name_);
    session->load_weight(bias_name_);
    session->load_weight(mean_name_);
    session->load_weight(var_name_);
    // The epsilon is fixed, not read from the file.
    const float eps = 1e-5f;
    ggml_backend_tensor_set(session->weights->get_tensor_by_name(eps_name_).tensor, &eps, 0, sizeof eps);
}

}  // namespace ggml_runtime
