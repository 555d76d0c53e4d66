#include "auxiliary_models.h"

#include "asr_models.h"
#include "encoder_tensors.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel::testmodels {

void fill_vad_model(GgufModelWriter& w, WeightSource& src) {
    // The layer channel lists are built into the reader, so the geometry is the full-size one.
    constexpr int kFilter = 256, kBasis = 258, kHidden = 128, kKernel = 3;
    const int in_ch[] = {129, 128, 64, 64};
    const int out_ch[] = {128, 64, 64, 128};
    w.set_str("general.architecture", "vad");
    w.set_u32("vad.sample_rate", 16000);
    w.set_u32("vad.window_size", 512);
    w.set_u32("vad.context_size", 64);
    w.set_u32("vad.lstm.hidden_size", kHidden);
    w.set_u32("vad.stft.filter_length", kFilter);
    w.set_u32("vad.stft.n_basis", kBasis);
    w.set_u32("vad.stft.n_freqs", kBasis / 2);
    w.set_u32("vad.n_encoder_layers", 4);
    w.add_tensor("stft.basis", GGML_TYPE_F16, {kFilter, 1, kBasis},
                 src.projection(int64_t(kFilter) * kBasis, kFilter));
    for (int i = 0; i < 4; ++i) {
        const std::string n = "encoder." + std::to_string(i) + ".conv";
        w.add_tensor(n + ".weight", GGML_TYPE_F16, {kKernel, in_ch[i], out_ch[i]},
                     src.projection(int64_t(kKernel) * in_ch[i] * out_ch[i], kKernel * in_ch[i]));
        w.add_tensor(n + ".bias", GGML_TYPE_F32, {out_ch[i]}, src.uniform(out_ch[i], 0.05f));
    }
    for (const char* part : {"lstm.ih", "lstm.hh"}) add_linear(w, src, part, kHidden, 4 * kHidden);
    add_linear(w, src, "final_conv", kHidden, 1);
}

void write_vad_model(const std::string& path, uint64_t seed) {
    GgufModelWriter w;
    WeightSource src(seed * 1000003u + 101);
    fill_vad_model(w, src);
    w.write(path);
}

SortformerRecipe small_sortformer() {
    SortformerRecipe r;
    r.encoder = small_encoder();
    return r;
}

void fill_sortformer_model(GgufModelWriter& w, WeightSource& src, const SortformerRecipe& r) {
    const korvel::asr::EncoderConfig& e = r.encoder;
    w.set_str("general.architecture", "sortformer");
    const std::string p = "sortformer.encoder.";
    w.set_u32(p + "d_model", e.d_model);
    w.set_u32(p + "n_layers", e.n_layers);
    w.set_u32(p + "n_heads", e.n_heads);
    w.set_u32(p + "d_ff", e.d_ff);
    w.set_u32(p + "conv_kernel_size", e.conv_kernel_size);
    w.set_u32(p + "subsampling_factor", e.subsampling_factor);
    w.set_u32(p + "subsampling_conv_channels", e.subsampling_conv_channels);
    w.set_u32(p + "feat_in", e.feat_in);
    w.set_bool(p + "xscaling", e.xscaling);
    w.set_bool(p + "use_bias", e.use_bias);
    w.set_u32(p + "pos_emb_max_len", e.pos_emb_max_len);
    w.set_str(p + "conv_norm", r.conv_norm);
    w.set_u32("sortformer.transformer.n_layers", r.blocks);
    w.set_u32("sortformer.transformer.hidden_size", r.hidden_size);
    w.set_u32("sortformer.transformer.inner_size", r.inner_size);
    w.set_u32("sortformer.transformer.n_heads", r.heads);
    w.set_bool("sortformer.transformer.pre_ln", r.pre_ln);
    w.set_u32("sortformer.num_speakers", r.speakers);
    w.set_u32("sortformer.preprocessor.sample_rate", 16000);
    w.set_f32("sortformer.preprocessor.window_size", 0.025f);
    w.set_f32("sortformer.preprocessor.window_stride", 0.01f);
    w.set_u32("sortformer.preprocessor.n_fft", 512);
    if (r.features_key) w.set_u32("sortformer.preprocessor.features", e.feat_in);
    w.set_f32("sortformer.preprocessor.preemph", 0.97f);
    add_mel_filterbank(w, 16000, 512, r.filterbank_rows > 0 ? r.filterbank_rows : e.feat_in);
    add_encoder_tensors(w, src, "encoder", e, false);
    add_linear(w, src, "encoder_proj", e.d_model, r.hidden_size);
    for (int i = 0; i < r.blocks; ++i) {
        const std::string b = "transformer.layers." + std::to_string(i);
        for (const char* part : {"query_net", "key_net", "value_net", "out_projection"}) {
            add_linear(w, src, b + ".first_sub_layer." + part, r.hidden_size, r.hidden_size);
        }
        add_layer_norm(w, src, b + ".layer_norm_1", r.hidden_size);
        add_linear(w, src, b + ".second_sub_layer.dense_in", r.hidden_size, r.inner_size);
        add_linear(w, src, b + ".second_sub_layer.dense_out", r.inner_size, r.hidden_size);
        add_layer_norm(w, src, b + ".layer_norm_2", r.hidden_size);
    }
    add_linear(w, src, "head.first_hidden_to_hidden", r.hidden_size, r.hidden_size);
    add_linear(w, src, "head.single_hidden_to_spks", r.hidden_size, r.speakers);
}

void write_sortformer_model(const std::string& path, uint64_t seed) {
    GgufModelWriter w;
    WeightSource src(seed * 1000003u + 102);
    fill_sortformer_model(w, src, small_sortformer());
    w.write(path);
}

void fill_pnc_model(GgufModelWriter& w, WeightSource& src, const PncRecipe& r) {
    const int v = static_cast<int>(r.vocab.size());
    w.set_u32("pnc.hidden_size", r.hidden);
    w.set_u32("pnc.n_layers", r.layers);
    w.set_u32("pnc.n_heads", r.heads);
    w.set_u32("pnc.intermediate_size", r.inner);
    w.set_u32("pnc.max_position_embeddings", r.positions);
    w.set_u32("pnc.max_seq_length", r.max_seq_length);
    w.set_u32("pnc.type_vocab_size", r.types);
    w.set_u32("pnc.tokenizer.cls_id", r.cls_id);
    w.set_u32("pnc.tokenizer.sep_id", r.sep_id);
    w.set_u32("pnc.tokenizer.pad_id", r.pad_id);
    w.set_u32("pnc.tokenizer.unk_id", r.unk_id);
    w.set_str_array("pnc.punct.labels", r.punct);
    w.set_str_array("pnc.capit.labels", r.capit);
    w.set_str_array("pnc.tokenizer.vocab", r.vocab);
    w.add_tensor("pnc.token_embd.weight", GGML_TYPE_F32, {r.hidden, v},
                 src.uniform(int64_t(r.hidden) * v, 0.5f));
    w.add_tensor("pnc.pos_embd.weight", GGML_TYPE_F32, {r.hidden, r.positions},
                 src.uniform(int64_t(r.hidden) * r.positions, 0.5f));
    w.add_tensor("pnc.type_embd.weight", GGML_TYPE_F32, {r.hidden, r.types},
                 src.uniform(int64_t(r.hidden) * r.types, 0.5f));
    add_layer_norm(w, src, "pnc.embd_norm", r.hidden);
    for (int i = 0; i < r.layers; ++i) {
        const std::string b = "pnc.blk." + std::to_string(i);
        for (const char* part : {"attn_q", "attn_k", "attn_v", "attn_out"}) {
            add_linear(w, src, b + "." + part, r.hidden, r.hidden);
        }
        add_layer_norm(w, src, b + ".attn_norm", r.hidden);
        add_linear(w, src, b + ".ffn_up", r.hidden, r.inner);
        add_linear(w, src, b + ".ffn_down", r.inner, r.hidden);
        add_layer_norm(w, src, b + ".ffn_norm", r.hidden);
    }
    add_linear(w, src, "pnc.punct_head", r.hidden, static_cast<int>(r.punct.size()));
    add_linear(w, src, "pnc.capit_head", r.hidden, static_cast<int>(r.capit.size()));
}

void write_pnc_model(const std::string& path, uint64_t seed) {
    GgufModelWriter w;
    WeightSource src(seed * 1000003u + 103);
    fill_pnc_model(w, src, PncRecipe{});
    w.write(path);
}

}  // namespace korvel::testmodels
