#include "asr/encoder/conformer_ff.h"

#include "asr/encoder/graph_util.h"

namespace korvel::asr {

using namespace ggml_runtime;

ConformerFF::ConformerFF(const std::string& name, int d_model, int d_ff, bool use_bias)
    : name_(name),
      linear1_(std::make_unique<Linear>(name + ".linear1", d_model, d_ff, use_bias)),
      linear2_(std::make_unique<Linear>(name + ".linear2", d_ff, d_model, use_bias)) {}

ConformerFF::~ConformerFF() = default;

void ConformerFF::define_tensors(Session* session) {
    linear1_->define_tensors(session);
    linear2_->define_tensors(session);
}

void ConformerFF::set_data(Session* session) {
    linear1_->set_data(session);
    linear2_->set_data(session);
}

TensorBag ConformerFF::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    ggml_bf_tensor x = inputs.get_tensor(0);
    ggml_context* ctx = graph::ctx_of(graph, x);
    if (graph::wants_bf16_input(session, x.tensor, name_ + ".linear1.weight")) {
        x.tensor = ggml_cast(ctx, x.tensor, GGML_TYPE_BF16);
    }
    TensorBag bag;
    bag.add_tensor(x);
    ggml_bf_tensor h = linear1_->build_graph(session, bag, graph).get_tensor(0);
    ggml_context* hctx = graph::ctx_of(graph, h);
    h.tensor = ggml_silu(hctx, h.tensor);
    if (graph::wants_bf16_input(session, h.tensor, name_ + ".linear2.weight")) {
        h.tensor = ggml_cast(hctx, h.tensor, GGML_TYPE_BF16);
    }
    bag = TensorBag();
    bag.add_tensor(h);
    return linear2_->build_graph(session, bag, graph);
}

}  // namespace korvel::asr
