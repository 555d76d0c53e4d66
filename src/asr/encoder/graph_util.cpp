#include "asr/encoder/graph_util.h"

namespace korvel::asr::graph {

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
