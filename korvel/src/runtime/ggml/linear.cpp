#include <stdexcept>

#include "runtime/ggml/layers.h"
#include "runtime/ggml/session.h"

namespace ggml_runtime {

ggml_tensor* mul_mat_rows(ggml_context* ctx, ggml_tensor* w, ggml_tensor* x) {
    const int64_t items = x->ne[2] * x->ne[3];
    if (items == 1 || !ggml_is_contiguous(x) || w->ne[2] != 1 || w->ne[3] != 1) return ggml_mul_mat(ctx, w, x);
    ggml_tensor* y = ggml_mul_mat(ctx, w, ggml_reshape_2d(ctx, x, x->ne[0], x->ne[1] * items));
    return ggml_reshape_4d(ctx, y, w->ne[1], x->ne[1], x->ne[2], x->ne[3]);
}

Linear::Linear(const std::string& prefix, int in_features, int out_features, bool bias)
    : prefix_(prefix),
      weight_name_(prefix + ".weight"),
      bias_name_(prefix + ".bias"),
      in_features_(in_features),
      out_features_(out_features),
      bias_(bias) {}

void Linear::define_tensors(Session* session) {
    TensorContainer& w = *session->weights;
    weight_ =
        w.create_tensor_4d(weight_name_, session->matrix_type(session->loader->get_tensor_type(weight_name_)),
                           in_features_, out_features_, 1, 1);
    if (bias_) {
        bias_tensor_ = w.create_tensor_4d(bias_name_, session->loader->get_tensor_type(bias_name_),
                                          out_features_, 1, 1, 1);
    }
}

TensorBag Linear::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor w = session->weights->get_tensor_by_name(weight_name_);
    ggml_context* ctx = graph->get_ctx_of_buffer_type(w.buft).ctx;
    ggml_tensor* x = inputs.get_tensor(0).tensor;
    // Items of a few frames each (a batch of streaming chunks) as one product over all their frames.
    ggml_tensor* y = mul_mat_rows(ctx, w.tensor, x);
    if (bias_) {
        ggml_tensor* b = session->weights->get_tensor_by_name(bias_name_).tensor;
        const bool fresh_add =
            session->params.use_gpu && w.tensor->type == GGML_TYPE_BF16 && x->ne[2] * x->ne[3] > 1;
        y = fresh_add ? ggml_add(ctx, y, b) : ggml_add_inplace(ctx, y, b);
    }
    TensorBag out;
    out.add_tensor({y, w.buft});
    return out;
}

void Linear::set_data(Session* session) {
    session->load_weight(weight_name_);
    if (!bias_) return;
    const ggml_type bias_type = session->loader->get_tensor_type(bias_name_);
    if (bias_type != GGML_TYPE_F32) {
        throw std::runtime_error("linear(" + prefix_ + ") bias " + bias_name_ + " is not f32 (got type " +
                                 std::to_string(static_cast<int>(bias_type)) + ")");
    }
    session->load_weight(bias_name_);
}

}  // namespace ggml_runtime
