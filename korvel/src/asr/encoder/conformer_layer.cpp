#include "asr/encoder/conformer_layer.h"

#include <cmath>
#include <vector>

#include "asr/encoder/fused_cached_attention.h"
#include "asr/encoder/graph_util.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

using namespace ggml_runtime;

ConformerLayer::ConformerLayer(const std::string& name, const EncoderConfig& cfg) : name_(name), cfg_(cfg) {
    const int64_t shape[4] = {cfg.d_model, 1, 1, 1};
    norm_ff1_ = std::make_unique<LayerNorm>(name + ".norm_feed_forward1", shape);
    ff1_ = std::make_unique<ConformerFF>(name + ".feed_forward1", cfg.d_model, cfg.d_ff, cfg.use_bias);
    norm_att_ = std::make_unique<LayerNorm>(name + ".norm_self_att", shape);
    attn_ = std::make_unique<RelPositionMultiHeadAttention>(name + ".self_attn", cfg.n_heads, cfg.d_model,
                                                            cfg.use_bias);
    norm_conv_ = std::make_unique<LayerNorm>(name + ".norm_conv", shape);
    conv_ = std::make_unique<ConformerConv>(name + ".conv", cfg.d_model, cfg.conv_kernel_size, cfg.use_bias,
                                            cfg.conv_norm, cfg.conv_context);
    norm_ff2_ = std::make_unique<LayerNorm>(name + ".norm_feed_forward2", shape);
    ff2_ = std::make_unique<ConformerFF>(name + ".feed_forward2", cfg.d_model, cfg.d_ff, cfg.use_bias);
    norm_out_ = std::make_unique<LayerNorm>(name + ".norm_out", shape);
}

ConformerLayer::~ConformerLayer() = default;

void ConformerLayer::define_tensors(Session* session) {
    for (Module* m : std::initializer_list<Module*>{norm_ff1_.get(), ff1_.get(), norm_att_.get(), attn_.get(),
                                                    norm_conv_.get(), conv_.get(), norm_ff2_.get(),
                                                    ff2_.get(), norm_out_.get()}) {
        m->define_tensors(session);
    }
}

void ConformerLayer::set_data(Session* session) {
    for (Module* m : std::initializer_list<Module*>{norm_ff1_.get(), ff1_.get(), norm_att_.get(), attn_.get(),
                                                    norm_conv_.get(), conv_.get(), norm_ff2_.get(),
                                                    ff2_.get(), norm_out_.get()}) {
        m->set_data(session);
    }
    folded_ = can_fold(session);
    if (!folded_) return;
    fold_norm_into(session, name_ + ".norm_feed_forward1", name_ + ".feed_forward1.linear1");
    fold_norm_into(session, name_ + ".norm_self_att", name_ + ".self_attn.linear_qkv");
    fold_norm_into(session, name_ + ".norm_feed_forward2", name_ + ".feed_forward2.linear1");
    halve(session, name_ + ".feed_forward1.linear2");
    halve(session, name_ + ".feed_forward2.linear2");
}

namespace {

void write_f32(ggml_tensor* t, const std::vector<float>& v) {
    ggml_backend_tensor_set(t, v.data(), 0, ggml_nbytes(t));
}

}  // namespace

bool ConformerLayer::can_fold(Session* session) const {
    // The norm's shift becomes part of the product's bias: there must be one.
    if (!cfg_.use_bias) return false;
    for (const char* linear : {".feed_forward1.linear1", ".self_attn.linear_qkv", ".feed_forward2.linear1",
                               ".feed_forward1.linear2", ".feed_forward2.linear2"}) {
        for (const char* part : {".weight", ".bias"}) {
            if (graph::weight(session, name_ + linear + part).tensor->type != GGML_TYPE_F32) return false;
        }
    }
    return true;
}

void ConformerLayer::fold_norm_into(Session* session, const std::string& norm, const std::string& linear) {
    // W (n g + beta) + b = (W diag g) n + (W beta + b).
    const std::vector<float> g = graph::read_f32(graph::weight(session, norm + ".weight").tensor);
    const std::vector<float> beta = graph::read_f32(graph::weight(session, norm + ".bias").tensor);
    ggml_tensor* wt = graph::weight(session, linear + ".weight").tensor;  // [in, out]
    ggml_tensor* bt = graph::weight(session, linear + ".bias").tensor;
    std::vector<float> w = graph::read_f32(wt), b = graph::read_f32(bt);
    const size_t in = size_t(wt->ne[0]), out = size_t(wt->ne[1]);
    for (size_t o = 0; o < out; ++o) {
        double shift = b[o];
        for (size_t i = 0; i < in; ++i) {
            float& v = w[o * in + i];
            shift += double(v) * beta[i];
            v *= g[i];
        }
        b[o] = float(shift);
    }
    write_f32(wt, w);
    write_f32(bt, b);
}

void ConformerLayer::halve(Session* session, const std::string& linear) {
    // Exact in binary floating point: the product of the halved weight is half the product.
    for (const char* part : {".weight", ".bias"}) {
        ggml_tensor* t = graph::weight(session, linear + part).tensor;
        std::vector<float> v = graph::read_f32(t);
        for (float& x : v) x *= 0.5f;
        write_f32(t, v);
    }
}

ggml_bf_tensor ConformerLayer::pre_norm(LayerNorm* norm, Session* session, TensorContainer* graph,
                                        ggml_bf_tensor x) {
    if (!folded_) return apply(norm, session, graph, x);
    return {ggml_norm(graph::ctx_of(graph, x), x.tensor, 1e-5f), x.buft};
}

ggml_tensor* ConformerLayer::half_step(ggml_context* ctx, ggml_tensor* x, ggml_tensor* ff) const {
    return ggml_add(ctx, x, folded_ ? ff : ggml_scale(ctx, ff, 0.5f));
}

ggml_bf_tensor ConformerLayer::apply(Module* m, Session* session, TensorContainer* graph, ggml_bf_tensor x) {
    TensorBag bag;
    bag.add_tensor(x);
    return m->build_graph(session, bag, graph).get_tensor(0);
}

TensorBag ConformerLayer::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    return build_layer(session, inputs, graph, nullptr, nullptr);
}

TensorBag ConformerLayer::build_graph(Session* session, TensorBag inputs, TensorContainer* graph,
                                      LayerCacheIO* cache) {
    return build_layer(session, inputs, graph, cache, nullptr);
}

ggml_bf_tensor ConformerLayer::build_padded(Session* session, TensorContainer* graph, ggml_bf_tensor x,
                                            ggml_bf_tensor pos, ggml_tensor* lengths) {
    TensorBag inputs;
    inputs.add_tensor(x);
    inputs.add_tensor(pos);
    return build_layer(session, inputs, graph, nullptr, lengths).get_tensor(0);
}

TensorBag ConformerLayer::build_layer(Session* session, TensorBag inputs, TensorContainer* graph,
                                      LayerCacheIO* cache, ggml_tensor* lengths) {
    ggml_bf_tensor x = inputs.get_tensor(0);
    ggml_context* ctx = graph::ctx_of(graph, x);
    // A streaming layer runs a cohort's short chunks as one set of rows [d, T x B] wherever frames are
    // independent (norms, feed-forwards, residuals), so that every product there is one product of all
    // the cohort's frames; attention and the convolution see the items [d, T, B].
    const int64_t t = x.tensor->ne[1], items = x.tensor->ne[2];
    auto as_items = [&](ggml_bf_tensor v) -> ggml_bf_tensor {
        return {ggml_reshape_3d(ctx, v.tensor, cfg_.d_model, t, items), v.buft};
    };
    auto as_rows = [&](ggml_tensor* v) {
        return ggml_reshape_2d(ctx, ggml_is_contiguous(v) ? v : ggml_cont(ctx, v), cfg_.d_model, t * items);
    };
    if (cache != nullptr) x.tensor = as_rows(x.tensor);

    ggml_bf_tensor h = apply(ff1_.get(), session, graph, pre_norm(norm_ff1_.get(), session, graph, x));
    ggml_tensor* r = half_step(ctx, x.tensor, h.tensor);

    h = pre_norm(norm_att_.get(), session, graph, {r, x.buft});
    ggml_tensor* a = nullptr;
    if (cache != nullptr) {
        a = as_rows(build_mha_cached(session, graph, as_items(h), cache).get_tensor(0).tensor);
    } else {
        TensorBag att_in;
        att_in.add_tensor(h);
        att_in.add_tensor(inputs.get_tensor(1));
        ggml_tensor* mask = inputs.tensor_count() >= 3 ? inputs.get_tensor(2).tensor : nullptr;
        a = attn_->build_graph_masked(session, att_in, graph, mask, lengths).get_tensor(0).tensor;
    }
    ggml_tensor* s = ggml_add(ctx, r, a);

    h = apply(norm_conv_.get(), session, graph, {s, x.buft});
    ggml_tensor* c = nullptr;
    TensorBag conv_in;
    if (cache != nullptr) {
        conv_in.add_tensor(as_items(h));
        c = conv_->build_graph_cached(session, conv_in, graph, cache->conv_cache, &cache->conv_cache_out)
                .get_tensor(0)
                .tensor;
    } else {
        if (inputs.tensor_count() >= 4) h.tensor = ggml_mul(ctx, h.tensor, inputs.get_tensor(3).tensor);
        conv_in.add_tensor(h);
        if (lengths != nullptr) conv_in.add_tensor({lengths, x.buft});
        c = conv_->build_graph(session, conv_in, graph).get_tensor(0).tensor;
    }
    if (cache != nullptr) c = as_rows(c);
    ggml_tensor* p = ggml_add(ctx, s, c);

    h = apply(ff2_.get(), session, graph, pre_norm(norm_ff2_.get(), session, graph, {p, x.buft}));
    ggml_tensor* q = half_step(ctx, p, h.tensor);
    ggml_bf_tensor out = apply(norm_out_.get(), session, graph, {q, x.buft});
    if (cache != nullptr) out = as_items(out);

    TensorBag result;
    result.add_tensor(out);
    if (cache == nullptr) {
        for (size_t i = 1; i < inputs.tensor_count() && i < 4; ++i) result.add_tensor(inputs.get_tensor(i));
    }
    return result;
}

ggml_tensor* ConformerLayer::cached_attention_graph(Session* session, ggml_context* ctx, ggml_tensor* qkv,
                                                   ggml_tensor* keys, ggml_tensor* values, ggml_tensor* attn_mask,
                                                   ggml_tensor* pos) const {
    const std::string att = name_ + ".self_attn";
    const int64_t d = cfg_.d_model, hn = cfg_.n_heads, dk = d / hn;
    const int64_t t = qkv->ne[1], b = qkv->ne[2], a = keys->ne[1], p = pos->ne[1];
    const size_t es = ggml_element_size(qkv);
    ggml_tensor* q = ggml_cont(
        ctx, ggml_permute(ctx, ggml_view_4d(ctx, qkv, dk, hn, t, b, dk * es, qkv->nb[1], qkv->nb[2], 0), 0, 2,
                          1, 3));
    ggml_tensor* kh = ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_4d(ctx, keys, dk, hn, a, b), 0, 2, 1, 3));
    ggml_tensor* vh =
        ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_4d(ctx, values, dk, hn, a, b), 0, 2, 1, 3));
    ggml_tensor* u = ggml_reshape_4d(ctx, graph::weight(session, att + ".pos_bias_u").tensor, dk, 1, hn, 1);
    ggml_tensor* v = ggml_reshape_4d(ctx, graph::weight(session, att + ".pos_bias_v").tensor, dk, 1, hn, 1);

    ggml_tensor* ac = ggml_mul_mat(ctx, kh, ggml_add(ctx, q, u));   // [A, T, H, B]
    ggml_tensor* bd = ggml_mul_mat(ctx, pos, ggml_add(ctx, q, v));  // [P, T, H, B]

    const size_t fs = ggml_element_size(bd);
    ggml_tensor* padded = ggml_cont(ctx, ggml_pad_ext(ctx, bd, 1, 0, 0, 0, 0, 0, 0, 0));  // [P+1, T, H, B]
    padded = ggml_reshape_4d(ctx, padded, t, p + 1, hn, b);
    ggml_tensor* dropped = ggml_cont(
        ctx, ggml_view_4d(ctx, padded, t, p, hn, b, padded->nb[1], padded->nb[2], padded->nb[3], t * fs));
    ggml_tensor* rows = ggml_reshape_4d(ctx, dropped, p, t, hn, b);
    ggml_tensor* shifted =
        ggml_cont(ctx, ggml_view_4d(ctx, rows, a, t, hn, b, rows->nb[1], rows->nb[2], rows->nb[3], 0));

    ggml_tensor* scores = ggml_scale_inplace(ctx, ggml_add(ctx, ac, shifted), 1.0f / std::sqrt(float(dk)));
    if (attn_mask != nullptr) {
        scores = ggml_add(ctx, scores, ggml_reshape_4d(ctx, ggml_cont(ctx, attn_mask), a, 1, 1, b));
    }
    ggml_tensor* probs = ggml_soft_max_inplace(ctx, scores);
    ggml_tensor* vt = ggml_cont(ctx, ggml_permute(ctx, vh, 1, 0, 2, 3));  // [A, dk, H, B]
    ggml_tensor* context = ggml_mul_mat(ctx, vt, probs);                  // [dk, T, H, B]
    return ggml_reshape_3d(ctx, ggml_cont(ctx, ggml_permute(ctx, context, 0, 2, 1, 3)), d, t, b);
}

TensorBag ConformerLayer::build_mha_cached(Session* session, TensorContainer* graph, ggml_bf_tensor x,
                                           LayerCacheIO* cache) {
    ggml_context* ctx = graph::ctx_of(graph, x);
    const std::string att = name_ + ".self_attn";
    const int64_t d = cfg_.d_model, hn = cfg_.n_heads;
    const int64_t t = x.tensor->ne[1], b = x.tensor->ne[2];

    ggml_tensor* w = graph::weight(session, att + ".linear_qkv.weight").tensor;
    ggml_tensor* qkv = graph::mul_mat_rows(ctx, w, x.tensor);  // [3d, T, B]
    if (cfg_.use_bias)
        qkv = ggml_add_inplace(ctx, qkv, graph::weight(session, att + ".linear_qkv.bias").tensor);
    const size_t es = ggml_element_size(qkv);
    auto part = [&](int j) { return ggml_view_3d(ctx, qkv, d, t, b, qkv->nb[1], qkv->nb[2], j * d * es); };

    int64_t l = 0;
    ggml_tensor* keys = nullptr;
    ggml_tensor* values = nullptr;
    if (cache->k_cache != nullptr && cache->k_cache->ne[1] >= 1) {
        l = cache->k_cache->ne[1];
        // Concatenation reads strided rows as they are: the cache and the chunk's keys and values need
        // no contiguous copies first.
        auto frames = [&](ggml_tensor* v) { return ggml_is_contiguous(v) ? v : ggml_cont(ctx, v); };
        keys = ggml_concat(ctx, ggml_reshape_3d(ctx, frames(cache->k_cache), d, l, b), part(1), 1);
        values = ggml_concat(ctx, ggml_reshape_3d(ctx, frames(cache->v_cache), d, l, b), part(2), 1);
    } else {
        keys = ggml_cont(ctx, part(1));
        values = ggml_cont(ctx, part(2));
    }
    const int64_t a = l + t;

    // The next chunk's history: the last cache_len key and value frames, zeros first while it is short.
    const int64_t c = cache->cache_len;
    const int64_t m = std::min(a, c);
    auto keep_tail = [&](ggml_tensor* src) {
        ggml_tensor* tail =
            ggml_view_3d(ctx, src, d, m, b, src->nb[1], src->nb[2], size_t(a - m) * src->nb[1]);
        if (a < c) tail = ggml_pad_ext(ctx, ggml_cont(ctx, tail), 0, 0, int(c - m), 0, 0, 0, 0, 0);
        return tail;
    };
    cache->k_cache_out = keep_tail(keys);
    cache->v_cache_out = keep_tail(values);

    GGML_ASSERT(cache->pos_proj != nullptr && "cached MHA requires precomputed pos_proj");
    ggml_tensor* pos = cache->pos_proj;  // [dk, L + 2T - 1, H]

    // On the CPU one node attends every head of every stream; other backends build the per-head form.
    ggml_tensor* context = nullptr;
    if (!session->params.use_gpu && cache->attn_mask != nullptr) {
        ggml_tensor* mask = cache->attn_mask;
        mask = ggml_reshape_2d(ctx, ggml_is_contiguous(mask) ? mask : ggml_cont(ctx, mask), a, b);
        context = fused_cached_attention(ctx, qkv, keys, values, pos,
                                         graph::weight(session, att + ".pos_bias_u").tensor,
                                         graph::weight(session, att + ".pos_bias_v").tensor, mask, int(hn));
    }
    if (context == nullptr) context = cached_attention_graph(session, ctx, qkv, keys, values, cache->attn_mask, pos);

    ggml_tensor* wo = graph::weight(session, att + ".linear_out.weight").tensor;
    ggml_tensor* out = graph::mul_mat_rows(ctx, wo, context);
    if (cfg_.use_bias)
        out = ggml_add_inplace(ctx, out, graph::weight(session, att + ".linear_out.bias").tensor);
    TensorBag result;
    result.add_tensor({out, x.buft});
    return result;
}

}  // namespace korvel::asr
