#include "asr/encoder/graph_util.h"

#include <ggml-backend.h>

#include <stdexcept>

namespace korvel::asr::graph {

std::vector<float> read_f32(ggml_tensor* t) {
    std::vector<float> v(size_t(ggml_nelements(t)));
    if (t->type == GGML_TYPE_F32) {
        ggml_backend_tensor_get(t, v.data(), 0, ggml_nbytes(t));
    } else if (t->type == GGML_TYPE_F16) {
        std::vector<ggml_fp16_t> half(v.size());
        ggml_backend_tensor_get(t, half.data(), 0, ggml_nbytes(t));
        ggml_fp16_to_fp32_row(half.data(), v.data(), int64_t(v.size()));
    } else {
        throw std::runtime_error(std::string("read_f32(") + t->name + "): not an F32 or F16 tensor");
    }
    return v;
}

ggml_type file_type(ggml_runtime::Session* session, const std::string& name) {
    if (session->loader == nullptr || !session->loader->has_tensor(name)) return GGML_TYPE_F32;
    return session->loader->get_tensor_type(name);
}

bool wants_bf16_input(ggml_runtime::Session* session, ggml_tensor* x, const std::string& weight_name) {
    return session->params.use_gpu && x->type == GGML_TYPE_F32 &&
           file_type(session, weight_name) == GGML_TYPE_BF16;
}

ggml_tensor* as_matrix(ggml_context* ctx, ggml_tensor* w) {
    if (w->ne[0] == 1 && w->ne[2] > 1) return ggml_reshape_2d(ctx, w, w->ne[1], w->ne[2]);
    return w;
}

ggml_tensor* add_bias(ggml_context* ctx, ggml_runtime::Session* session, ggml_tensor* y, ggml_tensor* bias,
                      ggml_tensor* weight_tensor, ggml_tensor* projected_input) {
    const bool separate = session->params.use_gpu && weight_tensor->type == GGML_TYPE_BF16 &&
                          projected_input->ne[2] * projected_input->ne[3] > 1;
    return separate ? ggml_add(ctx, y, bias) : ggml_add_inplace(ctx, y, bias);
}

}  // namespace korvel::asr::graph
