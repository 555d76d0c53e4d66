#include "asr/diarization/sortformer_graph.h"

#include "asr/encoder/graph_util.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

EncoderConfig full_context(EncoderConfig e) {
    e.cache_mode = CacheMode::Disabled;
    return e;
}

ggml_bf_tensor apply(Module* m, Session* s, TensorContainer* g, ggml_bf_tensor x) {
    TensorBag bag;
    bag.add_tensor(x);
    return m->build_graph(s, bag, g).get_tensor(0);
}

}  // namespace

SortformerGraph::SortformerGraph(const SortformerModelConfig& c) : config_(c) {
    const int d = c.encoder.d_model, h = c.transformer.hidden_size;
    encoder_ = std::make_unique<FastConformerEncoder>("encoder", full_context(c.encoder));
    encoder_proj_ = std::make_unique<Linear>("encoder_proj", d, h, true);
    transformer_ = std::make_unique<TransformerEncoderModule>("transformer", c.transformer);
    first_hidden_ = std::make_unique<Linear>("head.first_hidden_to_hidden", h, h, true);
    to_speakers_ = std::make_unique<Linear>("head.single_hidden_to_spks", h, c.num_speakers, true);
}

SortformerGraph::~SortformerGraph() {
    encoder_.reset();
    encoder_proj_.reset();
    transformer_.reset();
    first_hidden_.reset();
    to_speakers_.reset();
}

void SortformerGraph::define_tensors(Session* s) {
    encoder_->define_tensors(s);
    encoder_proj_->define_tensors(s);
    transformer_->define_tensors(s);
    first_hidden_->define_tensors(s);
    to_speakers_->define_tensors(s);
}

void SortformerGraph::set_data(Session* s) {
    encoder_->set_data(s);
    encoder_proj_->set_data(s);
    transformer_->set_data(s);
    first_hidden_->set_data(s);
    to_speakers_->set_data(s);
}

TensorBag SortformerGraph::build_graph(Session* s, TensorBag, TensorContainer* g) {
    TensorBag mel;
    mel.add_tensor(g->get_tensor_by_name("input.mel"));
    const ggml_bf_tensor e = encoder_->build_pre_encode(s, mel, g).get_tensor(0);  // [D, M, B]
    ggml_context* ctx = graph::ctx_of(g, e);
    ggml_bf_tensor x = e;
    if (g->has_tensor_by_name("input.state"))
        x.tensor = ggml_concat(ctx, g->get_tensor_by_name("input.state").tensor, e.tensor, 1);
    const bool masked = g->has_tensor_by_name("input.attention_mask");
    TensorBag enc_in;
    enc_in.add_tensor(x);
    if (masked) {
        enc_in.add_tensor(g->get_tensor_by_name("input.attention_mask"));
        enc_in.add_tensor(g->get_tensor_by_name("input.valid_mask"));
    }
    ggml_bf_tensor y = encoder_->build_graph_from_embeddings(s, enc_in, g).get_tensor(0);
    y = apply(encoder_proj_.get(), s, g, {y.tensor, e.buft});
    TensorBag tr_in;
    tr_in.add_tensor({y.tensor, e.buft});
    if (masked) tr_in.add_tensor(g->get_tensor_by_name("input.attention_mask"));
    y = transformer_->build_graph(s, tr_in, g).get_tensor(0);
    y = apply(first_hidden_.get(), s, g, {ggml_relu(ctx, y.tensor), e.buft});
    y = apply(to_speakers_.get(), s, g, {ggml_relu(ctx, y.tensor), e.buft});
    TensorBag out;
    out.add_tensor({ggml_sigmoid(ctx, y.tensor), e.buft});
    out.add_tensor(e);
    return out;
}

}  // namespace korvel::asr
