#include "asr/pnc/pnc_bert_module.h"

#include <cmath>

#include "runtime/ggml/session.h"

namespace korvel::asr::pnc {

using namespace ggml_runtime;

namespace {

constexpr const char* kTables[] = {"pnc.token_embd.weight", "pnc.pos_embd.weight", "pnc.type_embd.weight"};

}  // namespace

PncBertModule::PncBertModule(const PncConfig& config) : config_(config) {
    const int d = config.hidden_size, inner = config.intermediate_size;
    const int64_t shape[4] = {d, 1, 1, 1};
    embd_norm_ = std::make_unique<LayerNorm>("pnc.embd_norm", shape);
    for (int i = 0; i < config.n_layers; ++i) {
        const std::string p = "pnc.blk." + std::to_string(i) + ".";
        Layer l;
        l.attn_q = std::make_unique<Linear>(p + "attn_q", d, d, true);
        l.attn_k = std::make_unique<Linear>(p + "attn_k", d, d, true);
        l.attn_v = std::make_unique<Linear>(p + "attn_v", d, d, true);
        l.attn_out = std::make_unique<Linear>(p + "attn_out", d, d, true);
        l.attn_norm = std::make_unique<LayerNorm>(p + "attn_norm", shape);
        l.ffn_up = std::make_unique<Linear>(p + "ffn_up", d, inner, true);
        l.ffn_down = std::make_unique<Linear>(p + "ffn_down", inner, d, true);
        l.ffn_norm = std::make_unique<LayerNorm>(p + "ffn_norm", shape);
        layers_.push_back(std::move(l));
    }
    punct_head_ = std::make_unique<Linear>("pnc.punct_head", d, int(config.punct_labels.size()), true);
    capit_head_ = std::make_unique<Linear>("pnc.capit_head", d, int(config.capit_labels.size()), true);
}

PncBertModule::~PncBertModule() = default;

std::vector<Module*> PncBertModule::modules_in_order() const {
    std::vector<Module*> m{embd_norm_.get()};
    for (const Layer& l : layers_) {
        for (Module* x : std::initializer_list<Module*>{l.attn_q.get(), l.attn_k.get(), l.attn_v.get(),
                                                        l.attn_out.get(), l.attn_norm.get(), l.ffn_up.get(),
                                                        l.ffn_down.get(), l.ffn_norm.get()})
            m.push_back(x);
    }
    m.push_back(punct_head_.get());
    m.push_back(capit_head_.get());
    return m;
}

void PncBertModule::define_tensors(Session* session) {
    const int64_t rows[] = {int64_t(config_.vocab.size()), config_.max_position_embeddings,
                            config_.type_vocab_size};
    for (int i = 0; i < 3; ++i) {
        const ggml_bf_tensor t = session->weights->create_tensor_2d(
            kTables[i], session->loader->get_tensor_type(kTables[i]), config_.hidden_size, rows[i]);
        buft_ = t.buft;
    }
    for (Module* m : modules_in_order()) m->define_tensors(session);
}

void PncBertModule::set_data(Session* session) {
    for (const char* t : kTables) session->load_weight(t);
    for (Module* m : modules_in_order()) m->set_data(session);
}

ggml_tensor* PncBertModule::sub(Module* layer, Session* session, TensorContainer* graph, ggml_tensor* x) {
    TensorBag in;
    in.add_tensor({x, buft_});
    return layer->build_graph(session, in, graph).get_tensor(0).tensor;
}

ggml_tensor* PncBertModule::build_hidden(Session* session, TensorContainer* graph) {
    ggml_context* ctx = graph->get_ctx_of_buffer_type(buft_).ctx;
    ggml_tensor* ids = graph->get_tensor_by_name("pnc.in.ids").tensor;
    ggml_tensor* pos = graph->get_tensor_by_name("pnc.in.pos").tensor;
    ggml_tensor* typ = graph->get_tensor_by_name("pnc.in.typ").tensor;
    ggml_tensor* mask =
        graph->has_tensor_by_name("pnc.in.mask") ? graph->get_tensor_by_name("pnc.in.mask").tensor : nullptr;
    const int64_t l = ids->ne[0], b = ids->ne[1], d = config_.hidden_size;
    const int64_t h = config_.n_heads, dk = d / h;

    auto rows = [&](const char* table, ggml_tensor* index) {
        ggml_tensor* w = session->weights->get_tensor_by_name(table).tensor;
        return ggml_get_rows(ctx, w, ggml_reshape_1d(ctx, index, l * b));  // [D, L*B]
    };
    ggml_tensor* x = ggml_add(ctx, ggml_add(ctx, rows(kTables[0], ids), rows(kTables[1], pos)),
                              rows(kTables[2], typ));
    x = sub(embd_norm_.get(), session, graph, ggml_reshape_3d(ctx, x, d, l, b));

    for (Layer& layer : layers_) {
        auto heads = [&](ggml_tensor* p) {  // [dk, L, H, B]
            return ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_4d(ctx, p, dk, h, l, b), 0, 2, 1, 3));
        };
        ggml_tensor* q = heads(sub(layer.attn_q.get(), session, graph, x));
        ggml_tensor* k = heads(sub(layer.attn_k.get(), session, graph, x));
        ggml_tensor* v = ggml_reshape_4d(ctx, sub(layer.attn_v.get(), session, graph, x), dk, h, l, b);
        ggml_tensor* scores = ggml_scale(ctx, ggml_mul_mat(ctx, k, q), 1.0f / std::sqrt(float(dk)));
        if (mask) scores = ggml_add(ctx, scores, mask);  // over keys, broadcast over queries and heads
        ggml_tensor* probs = ggml_soft_max(ctx, scores);  // [L_k, L_q, H, B]
        ggml_tensor* vt = ggml_cont(ctx, ggml_permute(ctx, v, 1, 2, 0, 3));  // [L, dk, H, B]
        ggml_tensor* context = ggml_mul_mat(ctx, vt, probs);                // [dk, L, H, B]
        context = ggml_reshape_3d(ctx, ggml_cont(ctx, ggml_permute(ctx, context, 0, 2, 1, 3)), d, l, b);
        ggml_tensor* y =
            sub(layer.attn_norm.get(), session, graph,
                ggml_add(ctx, x, sub(layer.attn_out.get(), session, graph, context)));
        ggml_tensor* f = ggml_gelu(ctx, sub(layer.ffn_up.get(), session, graph, y));
        x = sub(layer.ffn_norm.get(), session, graph,
                ggml_add(ctx, y, sub(layer.ffn_down.get(), session, graph, f)));
    }
    return x;
}

TensorBag PncBertModule::build_graph(Session* session, TensorBag, TensorContainer* graph) {
    ggml_context* ctx = graph->get_ctx_of_buffer_type(buft_).ctx;
    ggml_tensor* x = build_hidden(session, graph);
    const int64_t l = x->ne[1], b = x->ne[2];
    TensorBag out;
    for (Linear* head : {punct_head_.get(), capit_head_.get()}) {
        ggml_tensor* logits = sub(head, session, graph, x);  // [labels, L, B]
        ggml_tensor* labels = ggml_argmax(ctx, ggml_reshape_2d(ctx, logits, logits->ne[0], l * b));
        for (int64_t i = 0; i < b; ++i) {
            ggml_tensor* row = ggml_view_1d(ctx, labels, l, size_t(i * l) * ggml_element_size(labels));
            out.add_tensor({ggml_cont(ctx, row), buft_});
        }
    }
    return out;
}

}  // namespace korvel::asr::pnc
