#include "asr/model/rnnt_networks.h"

#include <stdexcept>

#include "asr/encoder/graph_util.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

ggml_bf_tensor apply(Session* session, Linear& layer, ggml_bf_tensor x, TensorContainer* graph) {
    TensorBag in;
    in.add_tensor(x);
    return layer.build_graph(session, in, graph).get_tensor(0);
}

// Row block k of H rows of a [4H, B] gate matrix, as a contiguous tensor.
ggml_tensor* gate_block(ggml_context* ctx, ggml_tensor* gates, int64_t h, int k) {
    ggml_tensor* v =
        ggml_view_2d(ctx, gates, h, gates->ne[1], gates->nb[1], size_t(k) * size_t(h) * ggml_element_size(gates));
    return ggml_cont(ctx, v);
}

}  // namespace

RnntPredictorModule::RnntPredictorModule(const std::string& prefix, const RnntConfig& cfg)
    : prefix_(prefix), cfg_(cfg), embed_name_("decoder.prediction.embed.weight") {
    const std::string stem = "decoder.prediction.dec_rnn.lstm.";
    for (int l = 0; l < cfg_.pred_num_layers; ++l) {
        const int in = l == 0 ? cfg_.pred_embed_dim : cfg_.pred_hidden;
        ih_.push_back(std::make_unique<Linear>(stem + "ih_l" + std::to_string(l), in, 4 * cfg_.pred_hidden));
        hh_.push_back(
            std::make_unique<Linear>(stem + "hh_l" + std::to_string(l), cfg_.pred_hidden, 4 * cfg_.pred_hidden));
    }
}

RnntPredictorModule::~RnntPredictorModule() = default;

void RnntPredictorModule::define_tensors(Session* session) {
    session->weights->create_tensor_2d(embed_name_, session->loader->get_tensor_type(embed_name_),
                                       cfg_.pred_embed_dim, cfg_.vocab_size);
    for (size_t l = 0; l < ih_.size(); ++l) {
        ih_[l]->define_tensors(session);
        hh_[l]->define_tensors(session);
    }
}

void RnntPredictorModule::set_data(Session* session) {
    session->load_weight(embed_name_);
    for (size_t l = 0; l < ih_.size(); ++l) {
        ih_[l]->set_data(session);
        hh_[l]->set_data(session);
    }
}

TensorBag RnntPredictorModule::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const int layers = cfg_.pred_num_layers;
    if (inputs.tensor_count() < size_t(2 * layers + 1)) {
        throw std::runtime_error("RnntPredictorModule: missing inputs");
    }
    const ggml_bf_tensor embed = session->weights->get_tensor_by_name(embed_name_);
    ggml_context* ctx = graph::ctx_of(graph, embed);
    ggml_tensor* ids = inputs.get_tensor(0).tensor;
    const int64_t b = ggml_nelements(ids);
    ggml_tensor* rows = ggml_get_rows(ctx, embed.tensor, ggml_reshape_1d(ctx, ids, b));
    ggml_bf_tensor x{ggml_cont(ctx, ggml_reshape_2d(ctx, rows, cfg_.pred_embed_dim, b)), embed.buft};

    const int64_t h = cfg_.pred_hidden;
    TensorBag out;
    out.add_tensor(x);  // replaced by the last layer's h below
    for (int l = 0; l < layers; ++l) {
        const ggml_bf_tensor h_prev = inputs.get_tensor(size_t(1 + 2 * l));
        const ggml_bf_tensor c_prev = inputs.get_tensor(size_t(2 + 2 * l));
        ggml_bf_tensor gi = apply(session, *ih_[size_t(l)], x, graph);
        ggml_bf_tensor gh = apply(session, *hh_[size_t(l)], h_prev, graph);
        ctx = graph::ctx_of(graph, gi);
        ggml_tensor* gates = ggml_add(ctx, gi.tensor, gh.tensor);  // [4H, B]
        ggml_tensor* i = ggml_sigmoid(ctx, gate_block(ctx, gates, h, 0));
        ggml_tensor* f = ggml_sigmoid(ctx, gate_block(ctx, gates, h, 1));
        ggml_tensor* g = ggml_tanh(ctx, gate_block(ctx, gates, h, 2));
        ggml_tensor* o = ggml_sigmoid(ctx, gate_block(ctx, gates, h, 3));
        ggml_tensor* c_prev2 = ggml_reshape_2d(ctx, c_prev.tensor, h, b);
        ggml_tensor* c_new = ggml_add(ctx, ggml_mul(ctx, f, c_prev2), ggml_mul(ctx, i, g));
        ggml_tensor* h_new = ggml_mul(ctx, o, ggml_tanh(ctx, c_new));
        out.add_tensor({h_new, h_prev.buft});
        out.add_tensor({c_new, c_prev.buft});
        x = {h_new, gi.buft};
    }
    out.set_first_tensor(x);
    return out;
}

RnntJointModule::RnntJointModule(const std::string& prefix, const RnntConfig& cfg)
    : prefix_(prefix),
      cfg_(cfg),
      enc_("joint.enc", cfg.enc_dim, cfg.joint_dim),
      pred_("joint.pred", cfg.pred_hidden, cfg.joint_dim),
      out_("joint.joint_net.2", cfg.joint_dim, cfg.vocab_size + int(cfg.durations.size())) {}

RnntJointModule::~RnntJointModule() = default;

void RnntJointModule::define_tensors(Session* session) {
    define_encoder_tensors(session);
    define_decoder_tensors(session);
}

void RnntJointModule::set_data(Session* session) {
    set_encoder_data(session);
    set_decoder_data(session);
}

void RnntJointModule::define_encoder_tensors(Session* session) { enc_.define_tensors(session); }
void RnntJointModule::set_encoder_data(Session* session) { enc_.set_data(session); }

void RnntJointModule::define_decoder_tensors(Session* session) {
    pred_.define_tensors(session);
    out_.define_tensors(session);
}

void RnntJointModule::set_decoder_data(Session* session) {
    pred_.set_data(session);
    out_.set_data(session);
}

ggml_bf_tensor RnntJointModule::build_encoder_projection(Session* session, ggml_bf_tensor enc,
                                                         TensorContainer* graph) {
    return apply(session, enc_, enc, graph);
}

ggml_bf_tensor RnntJointModule::build_predictor_projection(Session* session, ggml_bf_tensor pred,
                                                           TensorContainer* graph) {
    return apply(session, pred_, pred, graph);
}

TensorBag RnntJointModule::build_joint_tail(Session* session, ggml_bf_tensor enc_proj, ggml_bf_tensor pred_proj,
                                            TensorContainer* graph, bool argmax, const ggml_bf_tensor* logit_bias) {
    ggml_context* ctx = graph::ctx_of(graph, enc_proj);
    ggml_tensor* e = enc_proj.tensor;
    ggml_tensor* p = pred_proj.tensor;
    const int64_t j = cfg_.joint_dim;
    const int64_t n = ggml_nelements(e) / j;
    const int64_t rows = p->ne[2] > 1 ? p->ne[2] : p->ne[1];
    ggml_tensor* hidden = nullptr;
    if (rows == 1) {
        ggml_tensor* e2 = ggml_reshape_2d(ctx, ggml_is_contiguous(e) ? e : ggml_cont(ctx, e), j, n);
        ggml_tensor* p2 = ggml_reshape_2d(ctx, ggml_is_contiguous(p) ? p : ggml_cont(ctx, p), j, 1);
        hidden = ggml_relu(ctx, ggml_add(ctx, e2, p2));
    } else {
        if (n % rows != 0) throw std::runtime_error("RnntJointModule: frames do not split over predictor rows");
        ggml_tensor* e3 = ggml_reshape_3d(ctx, ggml_is_contiguous(e) ? e : ggml_cont(ctx, e), j, n / rows, rows);
        ggml_tensor* p3 = ggml_reshape_3d(ctx, ggml_is_contiguous(p) ? p : ggml_cont(ctx, p), j, 1, rows);
        hidden = ggml_reshape_2d(ctx, ggml_relu(ctx, ggml_add(ctx, e3, p3)), j, n);
    }
    ggml_bf_tensor logits = apply(session, out_, {hidden, enc_proj.buft}, graph);
    ctx = graph::ctx_of(graph, logits);
    const int64_t v = cfg_.vocab_size, d = int64_t(cfg_.durations.size()), classes = v + d;
    TensorBag out;
    if (!argmax) {
        if (rows > 1) logits.tensor = ggml_reshape_3d(ctx, logits.tensor, classes, n / rows, rows);
        out.add_tensor(logits);
        return out;
    }
    ggml_tensor* z = logits.tensor;
    if (logit_bias != nullptr) {
        if (d > 0) throw std::runtime_error("TDT joint logit bias is not supported");
        ggml_tensor* bias = logit_bias->tensor;
        if (rows > 1) {
            ggml_tensor* z3 = ggml_reshape_3d(ctx, z, classes, n / rows, rows);
            ggml_tensor* b3 = ggml_reshape_3d(ctx, bias, classes, 1, rows);
            z = ggml_reshape_2d(ctx, ggml_add(ctx, z3, b3), classes, n);
        } else {
            z = ggml_add(ctx, z, ggml_reshape_2d(ctx, bias, classes, 1));
        }
    }
    if (d == 0) {
        out.add_tensor({ggml_argmax(ctx, z), logits.buft});
        return out;
    }
    ggml_tensor* tokens = ggml_cont(ctx, ggml_view_2d(ctx, z, v, n, z->nb[1], 0));
    ggml_tensor* durations =
        ggml_cont(ctx, ggml_view_2d(ctx, z, d, n, z->nb[1], size_t(v) * ggml_element_size(z)));
    out.add_tensor({ggml_argmax(ctx, tokens), logits.buft});
    out.add_tensor({ggml_argmax(ctx, durations), logits.buft});
    return out;
}

TensorBag RnntJointModule::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor e = build_encoder_projection(session, inputs.get_tensor(0), graph);
    const ggml_bf_tensor p = build_predictor_projection(session, inputs.get_tensor(1), graph);
    return build_joint_tail(session, e, p, graph, false, nullptr);
}

PromptFusionModule::PromptFusionModule(int model_dim, int num_prompts)
    : model_dim_(model_dim),
      num_prompts_(num_prompts),
      kernel0_("prompt_kernel.0", model_dim + num_prompts, 2 * model_dim),
      kernel2_("prompt_kernel.2", 2 * model_dim, model_dim) {}

PromptFusionModule::~PromptFusionModule() = default;

void PromptFusionModule::define_tensors(Session* session) {
    kernel0_.define_tensors(session);
    kernel2_.define_tensors(session);
}

void PromptFusionModule::set_data(Session* session) {
    kernel0_.set_data(session);
    kernel2_.set_data(session);
}

TensorBag PromptFusionModule::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor x = inputs.get_tensor(0);
    const ggml_bf_tensor prompt = inputs.get_tensor(1);
    ggml_context* ctx = graph::ctx_of(graph, x);
    ggml_tensor* joined = ggml_concat(ctx, x.tensor, prompt.tensor, 0);
    ggml_bf_tensor hidden = apply(session, kernel0_, {joined, x.buft}, graph);
    hidden.tensor = ggml_relu(graph::ctx_of(graph, hidden), hidden.tensor);
    TensorBag out;
    out.add_tensor(apply(session, kernel2_, hidden, graph));
    return out;
}

}  // namespace korvel::asr
