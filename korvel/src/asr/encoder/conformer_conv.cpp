#include "asr/encoder/conformer_conv.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "asr/encoder/graph_util.h"
#include "asr/encoder/padded_frames.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

TensorBag bag_of(ggml_bf_tensor t) {
    TensorBag bag;
    bag.add_tensor(t);
    return bag;
}

}  // namespace

ConformerConv::ConformerConv(const std::string& name, int d_model, int kernel, bool use_bias, ConvNorm norm,
                             ConvContext context)
    : name_(name),
      d_model_(d_model),
      kernel_(kernel),
      use_bias_(use_bias),
      norm_kind_(norm),
      context_(context) {
    pointwise1_ =
        std::make_unique<Conv1D>(name + ".pointwise_conv1", d_model, 2 * d_model, 1, 1, 0, 1, use_bias);
    const int pad = context == ConvContext::Causal ? 0 : (kernel - 1) / 2;
    depthwise_ = std::make_unique<Conv1D>(name + ".depthwise_conv", d_model, d_model, kernel, 1, pad, 1,
                                          use_bias, true);
    if (norm == ConvNorm::LayerNorm) {
        const int64_t shape[4] = {d_model, 1, 1, 1};
        norm_ = std::make_unique<LayerNorm>(name + ".batch_norm", shape);
    } else {
        norm_ = std::make_unique<BatchNorm1d>(name + ".batch_norm", d_model, true);
    }
    pointwise2_ = std::make_unique<Conv1D>(name + ".pointwise_conv2", d_model, d_model, 1, 1, 0, 1, use_bias);
}

ConformerConv::~ConformerConv() = default;

void ConformerConv::define_tensors(Session* session) {
    pointwise1_->define_tensors(session);
    depthwise_->define_tensors(session);
    norm_->define_tensors(session);
    pointwise2_->define_tensors(session);
    // The kernel the depthwise product reads: channels fastest, in F32, with the batch norm's scale when
    // there is one (see fold_batch_norm).
    TensorContainer& w = *session->weights;
    w.create_tensor_2d(channels_last_name(), GGML_TYPE_F32, d_model_, kernel_);
    if (norm_kind_ == ConvNorm::BatchNorm) {
        w.create_tensor_1d(name_ + ".depthwise_conv.bias.bn_folded", GGML_TYPE_F32, d_model_);
    }
}

std::string ConformerConv::channels_last_name() const {
    return name_ + ".depthwise_conv.weight.channels_last";
}

void ConformerConv::set_data(Session* session) {
    pointwise1_->set_data(session);
    depthwise_->set_data(session);
    norm_->set_data(session);
    pointwise2_->set_data(session);
    if (norm_kind_ == ConvNorm::BatchNorm) {
        fold_batch_norm(session);
    } else {
        write_channels_last(session,
                            graph::read_f32(graph::weight(session, name_ + ".depthwise_conv.weight").tensor));
    }
}

void ConformerConv::fold_batch_norm(Session* session) {
    // BN(dw(x) + b) = s dw(x) + s (b - mean) + beta with s = gamma / sqrt(var + eps): the scale goes into
    // the kernel and the rest into one bias, leaving one add after the depthwise product.
    const std::string bn = name_ + ".batch_norm";
    const std::vector<float> gamma = graph::read_f32(graph::weight(session, bn + ".weight").tensor);
    const std::vector<float> beta = graph::read_f32(graph::weight(session, bn + ".bias").tensor);
    const std::vector<float> mean = graph::read_f32(graph::weight(session, bn + ".running_mean").tensor);
    const std::vector<float> var = graph::read_f32(graph::weight(session, bn + ".running_var").tensor);
    const std::vector<float> eps = graph::read_f32(graph::weight(session, bn + ".eps").tensor);
    std::vector<float> kernel =
        graph::read_f32(graph::weight(session, name_ + ".depthwise_conv.weight").tensor);
    std::vector<float> dw_bias(static_cast<size_t>(d_model_), 0.0f);
    if (use_bias_) dw_bias = graph::read_f32(graph::weight(session, name_ + ".depthwise_conv.bias").tensor);
    std::vector<float> bias(static_cast<size_t>(d_model_));
    for (int c = 0; c < d_model_; ++c) {
        const double scale = double(gamma[size_t(c)]) / std::sqrt(double(var[size_t(c)]) + double(eps[0]));
        for (int k = 0; k < kernel_; ++k) {
            float& tap = kernel[size_t(c) * size_t(kernel_) + size_t(k)];
            tap = float(tap * scale);
        }
        bias[size_t(c)] = float(scale * (double(dw_bias[size_t(c)]) - mean[size_t(c)]) + beta[size_t(c)]);
    }
    write_channels_last(session, kernel);
    ggml_tensor* b = graph::weight(session, name_ + ".depthwise_conv.bias.bn_folded").tensor;
    ggml_backend_tensor_set(b, bias.data(), 0, ggml_nbytes(b));
}

void ConformerConv::write_channels_last(Session* session, const std::vector<float>& kernel) const {
    // [K, d] (taps fastest, as in the file) to [d, K].
    std::vector<float> channels_last(kernel.size());
    for (int c = 0; c < d_model_; ++c) {
        for (int k = 0; k < kernel_; ++k) {
            channels_last[size_t(k) * size_t(d_model_) + size_t(c)] =
                kernel[size_t(c) * size_t(kernel_) + size_t(k)];
        }
    }
    ggml_tensor* t = graph::weight(session, channels_last_name()).tensor;
    ggml_backend_tensor_set(t, channels_last.data(), 0, ggml_nbytes(t));
}

ggml_bf_tensor ConformerConv::gated_input(Session* session, TensorContainer* graph, ggml_bf_tensor x,
                                          bool allow_cast) {
    ggml_context* ctx = graph::ctx_of(graph, x);
    const std::string w1_name = name_ + ".pointwise_conv1.weight";
    ggml_tensor* w1 = graph::as_matrix(ctx, graph::weight(session, w1_name).tensor);
    ggml_tensor* in = x.tensor;
    if (allow_cast && graph::wants_bf16_input(session, in, w1_name)) in = ggml_cast(ctx, in, GGML_TYPE_BF16);
    // As one product over every item's frames: per item a chunk's few frames would be too few rows for
    // the BLAS backend, and the CPU backend's dot products run these matrices many times slower.
    ggml_tensor* y = graph::mul_mat_rows(ctx, w1, in);  // [2d, T, B]
    if (use_bias_) {
        y = graph::add_bias(ctx, session, y, graph::weight(session, name_ + ".pointwise_conv1.bias").tensor,
                            w1, x.tensor);
    }
    // The GLU features first, on views of the two halves, which is the form the depthwise product takes.
    const int64_t t = y->ne[1], b = y->ne[2];
    const size_t half = size_t(d_model_) * ggml_element_size(y);
    ggml_tensor* a = ggml_view_3d(ctx, y, d_model_, t, b, y->nb[1], y->nb[2], 0);
    ggml_tensor* g = ggml_view_3d(ctx, y, d_model_, t, b, y->nb[1], y->nb[2], half);
    // GPU backends take unary operations on contiguous tensors only.
    if (session->params.use_gpu) g = ggml_cont(ctx, g);
    return {ggml_mul(ctx, a, ggml_sigmoid(ctx, g)), x.buft};  // [d, T, B]
}

TensorBag ConformerConv::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    ggml_bf_tensor gated = gated_input(session, graph, inputs.get_tensor(0), true);
    if (inputs.tensor_count() >= 2)
        gated.tensor = zero_frames_past_lengths(graph::ctx_of(graph, gated), gated.tensor, inputs.get_tensor(1).tensor);
    return build_post_glu(session, graph, gated, nullptr, nullptr);
}

TensorBag ConformerConv::build_graph_cached(Session* session, TensorBag inputs, TensorContainer* graph,
                                            ggml_tensor* cache_in, ggml_tensor** cache_out) {
    return build_post_glu(session, graph, gated_input(session, graph, inputs.get_tensor(0), false), cache_in,
                          cache_out);
}

ggml_tensor* ConformerConv::depthwise(Session* session, ggml_context* ctx, ggml_tensor* x, int pad) {
    // The depthwise convolution as ggml's direct kernel in its channels-last form over [d, W, B] (one
    // image row per batch item): features stay fastest in memory from the GLU to the second pointwise
    // product, with no transposed copy, and the symmetric padding is the kernel's own.
    // With a batch norm after it, kernel and bias carry the norm (see fold_batch_norm).
    const int64_t d = x->ne[0], w = x->ne[1], b = x->ne[2];
    ggml_tensor* in = ggml_permute(ctx, ggml_reshape_4d(ctx, x, d, w, 1, b), 2, 0, 1, 3);  // [W, 1, d, B]
    // [K, 1, 1, d] with channels fastest in memory; the two unit dimensions get strides that satisfy the
    // kernel's layout check.
    ggml_tensor* taps = graph::weight(session, channels_last_name()).tensor;  // [d, K]
    ggml_tensor* kern = ggml_permute(ctx, ggml_reshape_4d(ctx, taps, d, 1, kernel_, 1), 3, 2, 0, 1);
    ggml_tensor* conv = ggml_conv_2d_dw_direct(ctx, kern, in, 1, 1, pad, 0, 1, 1);  // [T, 1, d, B]
    ggml_tensor* h = ggml_reshape_3d(ctx, ggml_permute(ctx, conv, 1, 2, 0, 3), d, conv->ne[0], b);
    const bool folded = norm_kind_ == ConvNorm::BatchNorm;
    if (use_bias_ || folded) {
        const std::string bias = name_ + ".depthwise_conv.bias" + (folded ? ".bn_folded" : "");
        h = ggml_add_inplace(ctx, h, graph::weight(session, bias).tensor);
    }
    return h;
}

TensorBag ConformerConv::build_post_glu(Session* session, TensorContainer* graph, ggml_bf_tensor gated,
                                        ggml_tensor* cache_in, ggml_tensor** cache_out) {
    ggml_context* ctx = graph::ctx_of(graph, gated);
    const int64_t km1 = kernel_ - 1;
    ggml_tensor* g = gated.tensor;  // [d, T, B]
    ggml_tensor* padded = nullptr;  // causal: the K-1 frames before the chunk, then the chunk
    ggml_tensor* conv_in = g;
    int pad = 0;
    if (context_ == ConvContext::Causal) {
        if (cache_in != nullptr) {
            padded = ggml_concat(ctx, cache_in, g, 1);
        } else if (km1 > 0) {
            padded = ggml_pad_ext(ctx, g, 0, 0, int(km1), 0, 0, 0, 0, 0);
        } else {
            padded = g;
        }
        conv_in = padded;
    } else if (km1 % 2 == 0 && g->ne[1] > 1) {
        pad = int(km1 / 2);
    } else if (km1 > 0) {
        // An even kernel pads unequally; a single frame would read as a channels-first image.
        const int half = int(km1 / 2);
        conv_in = ggml_pad_ext(ctx, g, 0, 0, half, int(km1) - half, 0, 0, 0, 0);
    }
    ggml_bf_tensor h{depthwise(session, ctx, conv_in, pad), gated.buft};
    if (norm_kind_ == ConvNorm::LayerNorm) h = norm_->build_graph(session, bag_of(h), graph).get_tensor(0);
    ggml_context* hctx = graph::ctx_of(graph, h);
    const std::string w2_name = name_ + ".pointwise_conv2.weight";
    ggml_tensor* s = ggml_silu(hctx, h.tensor);
    if (graph::wants_bf16_input(session, s, w2_name)) s = ggml_cast(hctx, s, GGML_TYPE_BF16);
    ggml_tensor* w2 = graph::as_matrix(hctx, graph::weight(session, w2_name).tensor);
    ggml_tensor* out = graph::mul_mat_rows(hctx, w2, s);
    if (use_bias_) {
        out = graph::add_bias(hctx, session, out,
                              graph::weight(session, name_ + ".pointwise_conv2.bias").tensor, w2, h.tensor);
    }
    if (cache_out != nullptr) {
        if (padded != nullptr) {
            const int64_t w = padded->ne[1];
            *cache_out = ggml_view_3d(ctx, padded, padded->ne[0], km1, padded->ne[2], padded->nb[1],
                                      padded->nb[2], size_t(w - km1) * padded->nb[1]);
        } else {
            const int64_t keep = std::min<int64_t>(g->ne[1], km1);
            *cache_out = ggml_cont(ctx, ggml_view_3d(ctx, g, g->ne[0], keep, g->ne[2], g->nb[1], g->nb[2],
                                                     size_t(g->ne[1] - keep) * g->nb[1]));
        }
    }
    TensorBag result;
    result.add_tensor({out, h.buft});
    return result;
}

}  // namespace korvel::asr
