#include "asr/encoder/rel_position_attention.h"

#include <cmath>
#include <stdexcept>

#include "asr/encoder/fused_rel_attention.h"
#include "asr/encoder/graph_util.h"
#include "runtime/ggml/session.h"

namespace ggml_runtime {

namespace g = korvel::asr::graph;

namespace {

constexpr const char* kParts[3] = {"linear_q", "linear_k", "linear_v"};

bool buffer_is_cuda(ggml_backend_buffer_type_t buft) {
    return buft != nullptr && std::string(ggml_backend_buft_name(buft)).rfind("CUDA", 0) == 0;
}

}  // namespace

RelPositionMultiHeadAttention::RelPositionMultiHeadAttention(const std::string& name, int n_heads,
                                                             int d_model, bool use_bias)
    : name_(name),
      n_heads_(n_heads),
      d_model_(d_model),
      d_k_(d_model / n_heads),
      use_bias_(use_bias),
      linear_out_(std::make_unique<Linear>(name + ".linear_out", d_model, d_model, use_bias)),
      linear_pos_(std::make_unique<Linear>(name + ".linear_pos", d_model, d_model, false)) {}

RelPositionMultiHeadAttention::~RelPositionMultiHeadAttention() = default;

void RelPositionMultiHeadAttention::define_tensors(Session* session) {
    TensorContainer* w = session->weights.get();
    w->create_tensor_2d(name_ + ".pos_bias_u", GGML_TYPE_F32, d_k_, n_heads_);
    w->create_tensor_2d(name_ + ".pos_bias_v", GGML_TYPE_F32, d_k_, n_heads_);
    // The fused weight takes the type the file gives the query projection.
    w->create_tensor_2d(name_ + ".linear_qkv.weight",
                        session->matrix_type(g::file_type(session, name_ + ".linear_q.weight")), d_model_,
                        3 * int64_t(d_model_));
    if (use_bias_) w->create_tensor_1d(name_ + ".linear_qkv.bias", GGML_TYPE_F32, 3 * int64_t(d_model_));
    linear_pos_->define_tensors(session);
    linear_out_->define_tensors(session);
}

void RelPositionMultiHeadAttention::set_data(Session* session) {
    session->load_weight(name_ + ".pos_bias_u");
    session->load_weight(name_ + ".pos_bias_v");
    load_fused_projection(session);
    if (use_bias_) load_fused_bias(session);
    linear_pos_->set_data(session);
    linear_out_->set_data(session);
}

void RelPositionMultiHeadAttention::load_fused_projection(Session* session) {
    ggml_bf_tensor fused = session->weights->get_tensor_by_name(name_ + ".linear_qkv.weight");
    GGUFLoader* loader = session->loader;
    if (loader == nullptr) throw std::runtime_error("fused qkv(" + name_ + "): no model file");
    const bool planar = fused.tensor->type == GGML_TYPE_Q8_0 &&
                        loader->get_str("asr.encoder.q8_layout", "") == "tensor_planar_v1" &&
                        loader->get_str("asr.encoder.qkv_q8_layout", "") != "block_q8_0";
    if (planar && !buffer_is_cuda(fused.buft)) {
        throw std::runtime_error("fused qkv(" + name_ + "): tensor_planar_v1 Q8 weights require CUDA");
    }
    const ggml_type query_type = loader->get_tensor_type(name_ + ".linear_q.weight");
    const size_t n = ggml_nbytes(fused.tensor) / 3;
    const size_t m = size_t(d_model_) * size_t(d_model_);
    for (int j = 0; j < 3; ++j) {
        const std::string part = name_ + "." + kParts[j] + ".weight";
        // A smaller part would make the copy below read the next tensor's bytes.
        if (loader->get_tensor_n_elements(part) != int64_t(m)) {
            throw std::runtime_error("fused qkv(" + name_ + "): " + part + " has " +
                                     std::to_string(loader->get_tensor_n_elements(part)) +
                                     " elements, expected " + std::to_string(m));
        }
        const std::vector<int64_t> shape = loader->get_tensor_shape(part);
        if (shape[0] != d_model_ || shape[1] != d_model_) {
            throw std::runtime_error("fused qkv(" + name_ + "): " + part + " has shape [" +
                                     std::to_string(shape[0]) + ", " + std::to_string(shape[1]) +
                                     "], expected [" + std::to_string(d_model_) + ", " +
                                     std::to_string(d_model_) + "]");
        }
        const ggml_type type = loader->get_tensor_type(part);
        if (type != query_type) {
            throw std::runtime_error("fused qkv(" + name_ + "): " + part + " dtype " + std::to_string(type) +
                                     " != fused dtype " + std::to_string(query_type));
        }
        if (type == GGML_TYPE_F16 && fused.tensor->type == GGML_TYPE_F32) {
            // Widened once at load (see Session::matrix_type).
            const auto* half =
                reinterpret_cast<const ggml_fp16_t*>(loader->get_tensor_file_data(part, n / 2));
            std::vector<float> widened(m);
            ggml_fp16_to_fp32_row(half, widened.data(), int64_t(m));
            ggml_backend_tensor_set(fused.tensor, widened.data(), j * n, n);
            continue;
        }
        if (type != fused.tensor->type) {
            throw std::runtime_error("fused qkv(" + name_ + "): " + part + " dtype " + std::to_string(type) +
                                     " != fused dtype " + std::to_string(fused.tensor->type));
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(loader->get_tensor_file_data(part, n));
        if (planar) {
            ggml_backend_tensor_set(fused.tensor, bytes, j * m, m);
            ggml_backend_tensor_set(fused.tensor, bytes + m, 3 * m + j * (n - m), n - m);
        } else {
            ggml_backend_tensor_set(fused.tensor, bytes, j * n, n);
        }
    }
    if (planar) throw std::runtime_error("tensor-planar Q8 weights require KORVEL_GGML_PATCHED");
}

void RelPositionMultiHeadAttention::load_fused_bias(Session* session) {
    ggml_tensor* fused = session->weights->get_tensor_by_name(name_ + ".linear_qkv.bias").tensor;
    const size_t m = ggml_nbytes(fused) / 3;
    for (int j = 0; j < 3; ++j) {
        const std::string part = name_ + "." + kParts[j] + ".bias";
        if (session->loader->get_tensor_type(part) != GGML_TYPE_F32) {
            throw std::runtime_error("fused qkv(" + name_ + "): " + part + " is not f32");
        }
        if (session->loader->get_tensor_n_elements(part) != d_model_) {
            throw std::runtime_error("fused qkv(" + name_ + "): " + part + " has " +
                                     std::to_string(session->loader->get_tensor_n_elements(part)) +
                                     " elements, expected " + std::to_string(d_model_));
        }
        ggml_backend_tensor_set(fused, session->loader->get_tensor_file_data(part, m), j * m, m);
    }
}

namespace {

// Whether the shifted position scores can be the softmax's mask, which saves adding them to the content
// scores: a pass over every head's T x T scores. ggml's CPU softmax reads a mask through its strides
// (GGML_SOFT_MAX_ROW_STRIDED_MASK says the build's ggml accepts such a view); other backends get the
// sum. A caller's own mask needs the sum anyway: the softmax takes one mask.
bool position_scores_as_mask(const Session* session, const ggml_tensor* mask) {
#ifdef GGML_SOFT_MAX_ROW_STRIDED_MASK
    return mask == nullptr && !session->params.use_gpu;
#else
    (void)session;
    (void)mask;
    return false;
#endif
}

// Whether ggml_soft_max_ext takes the additive mask as it is: contiguous F32 covering every score row,
// repeated only over heads and batch items.
bool fits_softmax_mask(const ggml_tensor* mask, const ggml_tensor* scores) {
    return mask->type == GGML_TYPE_F32 && ggml_is_contiguous(mask) && mask->ne[0] == scores->ne[0] &&
           mask->ne[1] == scores->ne[1] && scores->ne[2] % mask->ne[2] == 0 &&
           scores->ne[3] % mask->ne[3] == 0;
}

}  // namespace

TensorBag RelPositionMultiHeadAttention::build_graph(Session* session, TensorBag inputs,
                                                     TensorContainer* graph) {
    return build_graph_masked(session, inputs, graph, nullptr);
}

TensorBag RelPositionMultiHeadAttention::build_graph_masked(Session* session, TensorBag inputs,
                                                            TensorContainer* graph, ggml_tensor* mask,
                                                            ggml_tensor* lengths) {
    const ggml_bf_tensor x = inputs.get_tensor(0);
    const ggml_bf_tensor pos = inputs.get_tensor(1);
    ggml_context* ctx = g::ctx_of(graph, x);
    const int64_t t = x.tensor->ne[1];

    ggml_tensor* w = g::weight(session, name_ + ".linear_qkv.weight").tensor;
    ggml_tensor* xin = x.tensor;
    if (session->params.use_gpu && xin->type == GGML_TYPE_F32 && w->type == GGML_TYPE_BF16) {
        xin = ggml_cast(ctx, xin, GGML_TYPE_BF16);
    }
    ggml_tensor* qkv = ggml_mul_mat(ctx, w, xin);  // [3d, T, B]
    ggml_tensor* bias = use_bias_ ? g::weight(session, name_ + ".linear_qkv.bias").tensor : nullptr;

    TensorBag pos_bag;
    pos_bag.add_tensor({ggml_reshape_4d(ctx, pos.tensor, d_model_, 2 * t - 1, 1, 1), pos.buft});
    ggml_tensor* p = linear_pos_->build_graph(session, pos_bag, graph).get_tensor(0).tensor;  // [d, 2T-1]

    // On the CPU without a mask of the caller's, one node computes every head without intermediates and
    // takes the projection's bias itself (the two products then run back to back).
    ggml_tensor* context = nullptr;
    if (mask == nullptr && !session->params.use_gpu) {
        context = korvel::asr::fused_rel_attention(
            ctx, qkv, p, g::weight(session, name_ + ".pos_bias_u").tensor,
            g::weight(session, name_ + ".pos_bias_v").tensor, bias, n_heads_, lengths);
    }
    if (context == nullptr && lengths != nullptr)
        throw std::logic_error(name_ + ": a padded batch needs the fused CPU attention");
    if (context == nullptr) {
        if (bias != nullptr) qkv = g::add_bias(ctx, session, qkv, bias, w, x.tensor);
        context = attention_context(session, ctx, qkv, p, mask);
    }

    TensorBag out_bag;
    out_bag.add_tensor({context, x.buft});
    TensorBag result;
    result.add_tensor(linear_out_->build_graph(session, out_bag, graph).get_tensor(0));
    result.add_tensor({context, x.buft});
    return result;
}

ggml_tensor* RelPositionMultiHeadAttention::head_view(ggml_context* ctx, ggml_tensor* qkv, int part) const {
    const size_t es = ggml_element_size(qkv);
    return ggml_view_4d(ctx, qkv, d_k_, n_heads_, qkv->ne[1], qkv->ne[2], d_k_ * es, qkv->nb[1], qkv->nb[2],
                        size_t(part) * d_model_ * es);
}

ggml_tensor* RelPositionMultiHeadAttention::keys(ggml_context* ctx, ggml_tensor* qkv) const {
    return ggml_cont(ctx, ggml_permute(ctx, head_view(ctx, qkv, 1), 0, 2, 1, 3));  // [dk, T, H, B]
}

ggml_tensor* RelPositionMultiHeadAttention::values_transposed(ggml_context* ctx, ggml_tensor* qkv) const {
    // Straight from the projection to [T, dk, H, B]: one copy instead of two.
    return ggml_cont(ctx, ggml_permute(ctx, head_view(ctx, qkv, 2), 1, 2, 0, 3));
}

ggml_tensor* RelPositionMultiHeadAttention::pos_bias(Session* session, ggml_context* ctx,
                                                     const char* which) const {
    return ggml_reshape_4d(ctx, g::weight(session, name_ + which).tensor, d_k_, 1, n_heads_,
                           1);  // [dk, 1, H, 1]
}

ggml_tensor* RelPositionMultiHeadAttention::attention_context(Session* session, ggml_context* ctx,
                                                              ggml_tensor* qkv, ggml_tensor* p,
                                                              ggml_tensor* mask) const {
    const int64_t t = qkv->ne[1], b = qkv->ne[2], h = n_heads_, dk = d_k_;
    // The query is read through its permuted view by the two bias adds, which write it head-major.
    ggml_tensor* q = ggml_permute(ctx, head_view(ctx, qkv, 0), 0, 2, 1, 3);  // [dk, T, H, B] view
    ggml_tensor* r = ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_3d(ctx, p, dk, h, 2 * t - 1), 0, 2, 1, 3));

    const float scale = 1.0f / std::sqrt(float(dk));
    const bool as_mask = position_scores_as_mask(session, mask);
    ggml_tensor* qv = ggml_add(ctx, q, pos_bias(session, ctx, ".pos_bias_v"));
    // As the softmax's mask the position scores bypass its scale: it goes on the query side, T x d_model
    // values instead of T x T per head.
    if (as_mask) qv = ggml_scale_inplace(ctx, qv, scale);
    ggml_tensor* ac =
        ggml_mul_mat(ctx, keys(ctx, qkv), ggml_add(ctx, q, pos_bias(session, ctx, ".pos_bias_u")));
    ggml_tensor* bd = ggml_mul_mat(ctx, r, qv);  // [2T-1, T, H, B]

    // Relative shift as a strided view: query i reads its T scores starting at column T - 1 - i of its
    // row of 2T - 1, so successive rows start 2T - 2 elements apart, beginning at element T - 1. The
    // scale and a mask are folded into the softmax.
    const size_t fs = ggml_element_size(bd);
    ggml_tensor* shifted =
        ggml_view_4d(ctx, bd, t, t, h, b, size_t(2 * t - 2) * fs, bd->nb[2], bd->nb[3], size_t(t - 1) * fs);
    ggml_tensor* probs = nullptr;
    if (as_mask) {
        probs = ggml_soft_max_ext(ctx, ac, shifted, scale, 0.0f);
    } else {
        ggml_tensor* scores = ggml_add(ctx, ac, shifted);
        if (mask == nullptr || fits_softmax_mask(mask, scores)) {
            probs = ggml_soft_max_ext(ctx, scores, mask, scale, 0.0f);
        } else {
            // A mask that only broadcasts (e.g. one row for every query) is added the plain way.
            probs = ggml_soft_max_inplace(ctx, ggml_add(ctx, ggml_scale_inplace(ctx, scores, scale), mask));
        }
    }

    ggml_tensor* context = ggml_mul_mat(ctx, values_transposed(ctx, qkv), probs);  // [dk, T, H, B]
    return ggml_reshape_3d(ctx, ggml_cont(ctx, ggml_permute(ctx, context, 0, 2, 1, 3)), d_model_, t, b);
}

}  // namespace ggml_runtime
