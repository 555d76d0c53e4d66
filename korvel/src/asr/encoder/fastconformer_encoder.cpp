#include "asr/encoder/fastconformer_encoder.h"

#include <cmath>
#include <stdexcept>

#include "asr/encoder/graph_util.h"

namespace korvel::asr {

using namespace ggml_runtime;

FastConformerEncoder::FastConformerEncoder(const std::string& name, const EncoderConfig& cfg)
    : name_(name), cfg_(cfg) {
    pre_encode_ = std::make_unique<SubSampling>("encoder.pre_encode", cfg);
    pos_enc_ = std::make_unique<RelPositionalEncoding>("encoder.pos_enc", cfg.d_model, cfg.pos_emb_max_len);
    if (cfg.cache_mode == CacheMode::Disabled) {
        layer_sequence_ = std::make_unique<SequenceModule>("encoder.layers");
        for (int i = 0; i < cfg.n_layers; ++i) {
            auto layer = std::make_unique<ConformerLayer>("encoder.layers." + std::to_string(i), cfg);
            full_layers_.push_back(layer.get());
            layer_sequence_->add(std::move(layer));
        }
    } else {
        for (int i = 0; i < cfg.n_layers; ++i) {
            streaming_layers_.push_back(
                std::make_unique<ConformerLayer>("encoder.layers." + std::to_string(i), cfg));
        }
    }
}

FastConformerEncoder::~FastConformerEncoder() = default;

void FastConformerEncoder::define_tensors(Session* session) {
    pre_encode_->define_tensors(session);
    pos_enc_->define_tensors(session);
    if (layer_sequence_) layer_sequence_->define_tensors(session);
    for (auto& layer : streaming_layers_) layer->define_tensors(session);
    if (cfg_.cache_mode != CacheMode::Enabled) return;

    TensorContainer* w = session->weights.get();
    const int64_t d = cfg_.d_model, l = cfg_.train_left_ctx, t = cfg_.chunk_frames, s = cfg_.cache_slots;
    const int64_t k = cfg_.conv_kernel_size, h = cfg_.n_heads, dk = d / h;
    for (int i = 0; i < cfg_.n_layers; ++i) {
        w->create_tensor_3d(kv_cache_name(i), GGML_TYPE_F32, l * d, s, 2);
        w->create_tensor_2d(conv_cache_name(i), GGML_TYPE_F32, (k - 1) * d, s);
    }
    for (int i = 0; i < cfg_.n_layers; ++i) {
        w->create_tensor_3d(pos_proj_name(i), GGML_TYPE_F32, dk, l + 2 * t - 1, h);
    }
}

void FastConformerEncoder::set_data(Session* session) {
    pre_encode_->set_data(session);
    pos_enc_->set_data(session);
    if (layer_sequence_) layer_sequence_->set_data(session);
    for (auto& layer : streaming_layers_) layer->set_data(session);
    if (cfg_.cache_mode != CacheMode::Enabled) return;
    for (int i = 0; i < cfg_.n_layers; ++i) {
        for (const std::string& n : {kv_cache_name(i), conv_cache_name(i)}) {
            ggml_tensor* t = session->weights->get_tensor_by_name(n).tensor;
            ggml_backend_tensor_memset(t, 0, 0, ggml_nbytes(t));
        }
    }
}

TensorBag FastConformerEncoder::build_pre_encode(Session* session, TensorBag inputs, TensorContainer* graph) {
    TensorBag bag;
    bag.add_tensor(inputs.get_tensor(0));
    return pre_encode_->build_graph(session, bag, graph);
}

TensorBag FastConformerEncoder::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    if (cfg_.cache_mode == CacheMode::Enabled) return build_streaming(session, inputs, graph);
    return build_graph_from_embeddings(session, build_pre_encode(session, inputs, graph), graph);
}

TensorBag FastConformerEncoder::build_padded(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor counts = inputs.get_tensor(1);
    const int stages = SubSampling::stride2_stages(cfg_.subsampling_factor);
    if (counts.tensor->type != GGML_TYPE_I32 || counts.tensor->ne[1] != stages + 1 ||
        counts.tensor->ne[0] != inputs.get_tensor(0).tensor->ne[3])
        throw std::invalid_argument("encoder: the frame counts of a padded batch must be I32 [B, stages + 1]");
    // Limited context builds an attention mask, which the padded attention does not take.
    if (cfg_.offline_left_ctx >= 0 || cfg_.offline_right_ctx >= 0 || session->params.use_gpu)
        throw std::logic_error("encoder: padded batches need full context on the CPU");
    ggml_bf_tensor x = pre_encode_->build_graph(session, inputs, graph).get_tensor(0);
    ggml_context* ctx = graph::ctx_of(graph, x);
    if (cfg_.xscaling) x.tensor = ggml_scale(ctx, x.tensor, std::sqrt(float(cfg_.d_model)));
    TensorBag start;
    start.add_tensor(x);
    const ggml_bf_tensor pos = pos_enc_->build_graph(session, start, graph).get_tensor(1);
    ggml_tensor* frames = ggml_view_1d(ctx, counts.tensor, counts.tensor->ne[0], size_t(stages) * counts.tensor->nb[1]);
    for (ConformerLayer* layer : full_layers_) x = layer->build_padded(session, graph, x, pos, frames);
    TensorBag result;
    result.add_tensor(x);
    return result;
}

ggml_tensor* FastConformerEncoder::build_context_mask(ggml_context* ctx, int64_t t) const {
    const int64_t left = cfg_.offline_left_ctx < 0 ? t : cfg_.offline_left_ctx;
    const int64_t right = cfg_.offline_right_ctx < 0 ? t : cfg_.offline_right_ctx;
    ggml_tensor* idx = ggml_arange(ctx, 0.0f, float(t), 1.0f);  // [T]
    ggml_tensor* keys = ggml_repeat_4d(ctx, ggml_reshape_2d(ctx, idx, t, 1), t, t, 1, 1);
    ggml_tensor* queries = ggml_repeat_4d(ctx, ggml_reshape_2d(ctx, idx, 1, t), t, t, 1, 1);
    // A pair is masked when one of two exclusive conditions holds; step(x - 0.5) turns "integer x > 0"
    // into 1, so the sum of the two steps is 0 or 1.
    ggml_tensor* ahead = nullptr;   // query ahead of the key by more than allowed
    ggml_tensor* behind = nullptr;  // key ahead of the query by more than allowed
    if (!cfg_.att_context_chunked) {
        ggml_tensor* diff = ggml_sub(ctx, queries, keys);  // q - k
        ahead = ggml_step(ctx, ggml_scale_bias(ctx, diff, 1.0f, -float(left) - 0.5f));
        behind = ggml_step(ctx, ggml_scale_bias(ctx, diff, -1.0f, -float(right) - 0.5f));
    } else {
        const float chunk = float(right + 1);
        ggml_tensor* qc = ggml_floor(ctx, ggml_scale(ctx, queries, 1.0f / chunk));
        ggml_tensor* kc = ggml_floor(ctx, ggml_scale(ctx, keys, 1.0f / chunk));
        ggml_tensor* diff = ggml_sub(ctx, qc, kc);
        const float chunks_back = float(left / (right + 1));
        ahead = ggml_step(ctx, ggml_scale_bias(ctx, diff, 1.0f, -chunks_back - 0.5f));
        behind = ggml_step(ctx, ggml_scale_bias(ctx, diff, -1.0f, -0.5f));
    }
    ggml_tensor* masked = ggml_relu(ctx, ggml_add(ctx, ahead, behind));
    return ggml_reshape_4d(ctx, ggml_scale(ctx, masked, -1e9f), t, t, 1, 1);
}

TensorBag FastConformerEncoder::build_graph_from_embeddings(Session* session, TensorBag inputs,
                                                            TensorContainer* graph) {
    GGML_ASSERT(cfg_.cache_mode == CacheMode::Disabled);
    ggml_bf_tensor x = inputs.get_tensor(0);
    ggml_context* ctx = graph::ctx_of(graph, x);
    if (cfg_.xscaling) x.tensor = ggml_scale(ctx, x.tensor, std::sqrt(float(cfg_.d_model)));
    TensorBag start;
    start.add_tensor(x);
    TensorBag with_pos = pos_enc_->build_graph(session, start, graph);
    ggml_bf_tensor pos = with_pos.get_tensor(1);
    if (session->params.use_gpu &&
        graph::file_type(session, name_ + ".layers.0.self_attn.linear_pos.weight") == GGML_TYPE_BF16) {
        pos.tensor = ggml_cast(graph::ctx_of(graph, pos), pos.tensor, GGML_TYPE_BF16);
    }

    const int64_t t = x.tensor->ne[1], b = x.tensor->ne[2];
    ggml_tensor* mask = inputs.tensor_count() >= 2 ? inputs.get_tensor(1).tensor : nullptr;
    if (cfg_.offline_left_ctx >= 0 || cfg_.offline_right_ctx >= 0) {
        ggml_tensor* ctx_mask = build_context_mask(ctx, t);
        if (mask != nullptr) {
            mask = ggml_add(ctx, ggml_repeat_4d(ctx, ctx_mask, t, t, 1, b),
                            ggml_repeat_4d(ctx, mask, t, t, 1, b));
        } else {
            mask = ctx_mask;
        }
    }

    TensorBag layer_in;
    layer_in.add_tensor(x);
    layer_in.add_tensor(pos);
    if (mask != nullptr) layer_in.add_tensor({mask, x.buft});
    if (inputs.tensor_count() > 2) {
        if (mask == nullptr) {
            // The frame mask is the fourth tensor of a layer's bag; an all-zero additive mask holds the
            // place.
            ggml_tensor* zero = ggml_scale(ctx, ggml_arange(ctx, 0.0f, 1.0f, 1.0f), 0.0f);
            layer_in.add_tensor({ggml_repeat_4d(ctx, zero, t, t, 1, 1), x.buft});
        }
        layer_in.add_tensor(inputs.get_tensor(2));
    }
    TensorBag out = layer_sequence_->build_graph(session, layer_in, graph);
    TensorBag result;
    result.add_tensor(out.get_tensor(0));
    return result;
}

TensorBag FastConformerEncoder::build_streaming(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor e = build_pre_encode(session, inputs, graph).get_tensor(0);
    return build_streaming_from_embeddings(session, e, inputs.get_tensor(1), inputs.get_tensor(2), graph);
}

TensorBag FastConformerEncoder::build_streaming_from_embeddings(Session* session, ggml_bf_tensor e,
                                                                ggml_bf_tensor mask, ggml_bf_tensor slots,
                                                                TensorContainer* graph) {
    GGML_ASSERT(cfg_.cache_mode == CacheMode::Enabled);
    ggml_context* ctx = graph::ctx_of(graph, e);
    if (cfg_.xscaling) e.tensor = ggml_scale(ctx, e.tensor, std::sqrt(float(cfg_.d_model)));
    const int64_t drop = cfg_.dropped_pre_frames;
    if (drop > 0) {
        ggml_tensor* v = e.tensor;
        e.tensor =
            ggml_view_3d(ctx, v, v->ne[0], v->ne[1] - drop, v->ne[2], v->nb[1], v->nb[2], drop * v->nb[1]);
    }
    const int64_t d = cfg_.d_model, l = cfg_.train_left_ctx, km1 = cfg_.conv_kernel_size - 1;
    const int64_t b = slots.tensor->ne[0];
    const bool single = cfg_.cache_slots == 1 && b == 1;
    ggml_tensor* slot_col0 = ggml_view_1d(ctx, slots.tensor, b, 0);

    TensorBag running;
    running.add_tensor({ggml_cont(ctx, e.tensor), e.buft});
    for (int i = 0; i < cfg_.n_layers; ++i) {
        LayerCacheIO io;
        io.cache_len = int32_t(l);
        io.right_ctx = cfg_.train_right_ctx;
        ggml_tensor* kv = session->weights->get_tensor_by_name(kv_cache_name(i)).tensor;
        ggml_tensor* conv = session->weights->get_tensor_by_name(conv_cache_name(i)).tensor;
        ggml_tensor* conv_cache = nullptr;
        if (single) {
            io.k_cache = ggml_reshape_3d(ctx, ggml_view_1d(ctx, kv, l * d, 0), d, l, 1);
            io.v_cache = ggml_reshape_3d(ctx, ggml_view_1d(ctx, kv, l * d, kv->nb[2]), d, l, 1);
            conv_cache = conv;
        } else {
            // get_rows over [L*d, S, 2] with ids [B, 2] gathers plane p by column p: [L*d, B, 2].
            ggml_tensor* rows = ggml_get_rows(ctx, kv, slots.tensor);
            io.k_cache = ggml_reshape_3d(ctx, ggml_view_2d(ctx, rows, l * d, b, rows->nb[1], 0), d, l, b);
            io.v_cache =
                ggml_reshape_3d(ctx, ggml_view_2d(ctx, rows, l * d, b, rows->nb[1], rows->nb[2]), d, l, b);
            conv_cache = ggml_get_rows(ctx, conv, slot_col0);
        }
        io.conv_cache = ggml_reshape_3d(ctx, conv_cache, d, km1, b);
        io.attn_mask = mask.tensor;
        io.pos_proj = session->weights->get_tensor_by_name(pos_proj_name(i)).tensor;
        running = streaming_layers_[size_t(i)]->build_graph(session, running, graph, &io);
        if (io.k_cache_out) graph->cache_tensor(k_cache_out_name(i), {io.k_cache_out, mask.buft});
        if (io.v_cache_out) graph->cache_tensor(v_cache_out_name(i), {io.v_cache_out, mask.buft});
        if (io.conv_cache_out) graph->cache_tensor(conv_cache_out_name(i), {io.conv_cache_out, mask.buft});
    }

    TensorBag result;
    result.add_tensor(running.get_tensor(0));
    for (int i = 0; i < cfg_.n_layers; ++i) {
        ggml_tensor* kv = session->weights->get_tensor_by_name(kv_cache_name(i)).tensor;
        ggml_tensor* conv = session->weights->get_tensor_by_name(conv_cache_name(i)).tensor;
        // Each item's cache tail is one run of frames in memory, so the slots' rows are written from
        // views of the layer's keys, values and convolution frames, without a contiguous copy first.
        auto item_rows = [&](ggml_tensor* t, int64_t width) { return ggml_view_2d(ctx, t, width, b, t->nb[2], 0); };
        if (graph->has_tensor_by_name(k_cache_out_name(i)) &&
            graph->has_tensor_by_name(v_cache_out_name(i))) {
            ggml_tensor* k_out = graph->get_tensor_by_name(k_cache_out_name(i)).tensor;
            ggml_tensor* v_out = graph->get_tensor_by_name(v_cache_out_name(i)).tensor;
            if (single) {
                ggml_tensor* both = ggml_concat(ctx, ggml_reshape_4d(ctx, ggml_cont(ctx, k_out), d, l, b, 1),
                                                ggml_reshape_4d(ctx, ggml_cont(ctx, v_out), d, l, b, 1), 3);
                result.add_tensor({ggml_cpy(ctx, ggml_reshape_3d(ctx, both, l * d, b, 2), kv), mask.buft});
            } else {
                for (int plane = 0; plane < 2; ++plane) {
                    ggml_tensor* dst = ggml_view_2d(ctx, kv, l * d, kv->ne[1], kv->nb[1], size_t(plane) * kv->nb[2]);
                    ggml_tensor* src = item_rows(plane == 0 ? k_out : v_out, l * d);
                    result.add_tensor({ggml_set_rows(ctx, dst, src, slot_col0), mask.buft});
                }
            }
        }
        if (graph->has_tensor_by_name(conv_cache_out_name(i))) {
            ggml_tensor* c_out = graph->get_tensor_by_name(conv_cache_out_name(i)).tensor;
            ggml_tensor* write =
                single ? ggml_cpy(ctx, ggml_reshape_2d(ctx, ggml_cont(ctx, c_out), km1 * d, 1), conv)
                       : ggml_set_rows(ctx, conv, item_rows(c_out, km1 * d), slot_col0);
            result.add_tensor({write, mask.buft});
        }
    }
    return result;
}

TensorBag FastConformerEncoder::build_precompute_graph(Session* session, TensorContainer* graph) {
    const int64_t d = cfg_.d_model, h = cfg_.n_heads, dk = d / h;
    const int64_t l = cfg_.train_left_ctx, t = cfg_.chunk_frames, v = l + t;
    const int64_t max_len = cfg_.pos_emb_max_len;
    if (v > max_len) {
        throw std::runtime_error("encoder.pos_enc: streaming context of " + std::to_string(v) +
                                 " frames exceeds the positional-encoding limit of " +
                                 std::to_string(max_len));
    }
    const ggml_bf_tensor pe = session->weights->get_tensor_by_name(pos_enc_->table_name());
    ggml_context* ctx = graph::ctx_of(graph, pe);
    ggml_tensor* view =
        ggml_view_2d(ctx, pe.tensor, d, 2 * v - 1, pe.tensor->nb[1], size_t(max_len - v) * pe.tensor->nb[1]);
    TensorBag result;
    for (int i = 0; i < cfg_.n_layers; ++i) {
        const std::string layer = name_ + ".layers." + std::to_string(i);
        ggml_tensor* w = session->weights->get_tensor_by_name(layer + ".self_attn.linear_pos.weight").tensor;
        ggml_tensor* m = ggml_mul_mat(ctx, w, view);  // [d, 2V-1]
        ggml_tensor* heads = ggml_permute(ctx, ggml_reshape_3d(ctx, m, dk, h, 2 * v - 1), 0, 2, 1, 3);
        ggml_tensor* first = ggml_view_3d(ctx, heads, dk, t + v - 1, h, heads->nb[1], heads->nb[2], 0);
        ggml_tensor* dst = session->weights->get_tensor_by_name(pos_proj_name(i)).tensor;
        result.add_tensor({ggml_cpy(ctx, first, dst), pe.buft});
    }
    return result;
}

Session::WeightLoadHook planar_q8_weight_load_hook() {
    return [](const std::string& name, ggml_bf_tensor& tensor, GGUFLoader* loader) {
        if (loader == nullptr || tensor.tensor == nullptr || tensor.tensor->type != GGML_TYPE_Q8_0) return;
        if (name.rfind("encoder.", 0) != 0) return;
        if (loader->get_str("asr.encoder.q8_layout", "") != "tensor_planar_v1") return;
        const bool cuda =
            tensor.buft != nullptr && std::string(ggml_backend_buft_name(tensor.buft)).rfind("CUDA", 0) == 0;
        if (cuda) throw std::runtime_error("tensor-planar Q8 weights require KORVEL_GGML_PATCHED");
        throw std::runtime_error("load_weight(" + name +
                                 "): tensor_planar_v1 Q8 weights require a CUDA buffer");
    };
}

}  // namespace korvel::asr
