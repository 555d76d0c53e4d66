#include "asr_models.h"

#include "encoder_tensors.h"

namespace korvel::testmodels {

using korvel::asr::ConvContext;
using korvel::asr::ConvNorm;
using korvel::asr::EncoderConfig;

namespace {

constexpr int kSampleRate = 16000;
constexpr int kFft = 512;

void set_encoder_keys(GgufModelWriter& w, const std::string& p, const EncoderConfig& e) {
    w.set_u32(p + ".encoder.d_model", e.d_model);
    w.set_u32(p + ".encoder.n_layers", e.n_layers);
    w.set_u32(p + ".encoder.n_heads", e.n_heads);
    w.set_u32(p + ".encoder.d_ff", e.d_ff);
    w.set_u32(p + ".encoder.conv_kernel_size", e.conv_kernel_size);
    w.set_u32(p + ".encoder.subsampling_factor", e.subsampling_factor);
    w.set_u32(p + ".encoder.subsampling_conv_channels", e.subsampling_conv_channels);
    w.set_u32(p + ".encoder.feat_in", e.feat_in);
    w.set_u32(p + ".encoder.pos_emb_max_len", e.pos_emb_max_len);
    w.set_bool(p + ".encoder.xscaling", e.xscaling);
    w.set_bool(p + ".encoder.use_bias", e.use_bias);
    w.set_str(p + ".encoder.conv_norm", e.conv_norm == ConvNorm::LayerNorm ? "layer_norm" : "batch_norm");
    w.set_str(p + ".encoder.conv_context", e.conv_context == ConvContext::Causal ? "causal" : "symmetric");
    w.set_str(p + ".encoder.att_context_style", e.att_context_chunked ? "chunked_limited" : "regular");
    w.set_bool(p + ".encoder.cache_supported", e.cache_supported);
    w.set_u32(p + ".encoder.train_left_ctx", e.train_left_ctx);
    w.set_u32(p + ".encoder.train_right_ctx", e.train_right_ctx);
    w.set_i32(p + ".encoder.offline_left_ctx", e.offline_left_ctx);
    w.set_i32(p + ".encoder.offline_right_ctx", e.offline_right_ctx);
}

void set_frontend_keys(GgufModelWriter& w, const std::string& p, const EncoderConfig& e,
                       const std::string& normalize) {
    w.set_u32(p + ".preprocessor.sample_rate", kSampleRate);
    w.set_f32(p + ".preprocessor.window_size", 0.025f);
    w.set_f32(p + ".preprocessor.window_stride", 0.01f);
    w.set_u32(p + ".preprocessor.n_fft", kFft);
    w.set_u32(p + ".preprocessor.features", e.feat_in);
    w.set_f32(p + ".preprocessor.preemph", 0.97f);
    w.set_str(p + ".preprocessor.normalize", normalize);
}

void add_ctc_head(GgufModelWriter& w, WeightSource& src, const std::string& prefix, int d_model, int classes,
                  bool three_dim) {
    const std::string stem = prefix == "asr" ? "ctc" : "decoder";
    w.set_u32(prefix + "." + stem + ".num_classes", classes);
    w.set_u32(prefix + "." + stem + ".blank_id", classes);
    const int64_t n = int64_t(d_model) * (classes + 1);
    if (three_dim) {
        w.add_tensor("decoder.decoder_layers.0.weight", GGML_TYPE_F32, {1, d_model, classes + 1},
                     src.projection(n, d_model));
    } else {
        w.add_tensor("decoder.decoder_layers.0.weight", GGML_TYPE_F32, {d_model, classes + 1},
                     src.projection(n, d_model));
    }
    w.add_tensor("decoder.decoder_layers.0.bias", GGML_TYPE_F32, {classes + 1},
                 src.uniform(classes + 1, 0.05f));
}

void add_transducer(GgufModelWriter& w, WeightSource& src, const AsrModelRecipe& recipe) {
    const int vocab = static_cast<int>(recipe.tokenizer.pieces.size()) + 1;
    const int d = static_cast<int>(recipe.durations.size());
    w.set_u32("asr.rnnt.vocab_size", vocab);
    w.set_u32("asr.rnnt.blank_id", vocab - 1);
    w.set_u32("asr.rnnt.pred_embed_dim", recipe.pred_embed);
    w.set_u32("asr.rnnt.pred_hidden", recipe.pred_hidden);
    w.set_u32("asr.rnnt.pred_num_layers", recipe.pred_layers);
    w.set_u32("asr.rnnt.joint_dim", recipe.joint_dim);
    w.set_u32("asr.rnnt.max_symbols_per_step", 10);
    if (!recipe.durations.empty()) w.set_i32_array("asr.tdt.durations", recipe.durations);
    w.add_tensor("decoder.prediction.embed.weight", GGML_TYPE_F32, {recipe.pred_embed, vocab},
                 src.uniform(int64_t(recipe.pred_embed) * vocab, 0.5f));
    for (int l = 0; l < recipe.pred_layers; ++l) {
        const std::string stem = "decoder.prediction.dec_rnn.lstm.";
        add_linear(w, src, stem + "ih_l" + std::to_string(l), l == 0 ? recipe.pred_embed : recipe.pred_hidden,
                   4 * recipe.pred_hidden);
        add_linear(w, src, stem + "hh_l" + std::to_string(l), recipe.pred_hidden, 4 * recipe.pred_hidden);
    }
    add_linear(w, src, "joint.enc", recipe.encoder.d_model, recipe.joint_dim);
    add_linear(w, src, "joint.pred", recipe.pred_hidden, recipe.joint_dim);
    add_linear(w, src, "joint.joint_net.2", recipe.joint_dim, vocab + d);
    if (!recipe.prompt_dictionary.empty()) {
        const int prompts = static_cast<int>(recipe.prompt_dictionary.size());
        const int m = recipe.encoder.d_model;
        w.set_u32("asr.rnnt.num_prompts", prompts);
        w.set_str_array("asr.rnnt.prompt_dictionary", recipe.prompt_dictionary);
        add_linear(w, src, "prompt_kernel.0", m + prompts, 2 * m);
        add_linear(w, src, "prompt_kernel.2", 2 * m, m);
    }
}

}  // namespace

EncoderConfig small_encoder() {
    EncoderConfig e;
    e.d_model = 32;
    e.n_layers = 2;
    e.n_heads = 4;
    e.d_ff = 64;
    e.conv_kernel_size = 5;
    e.subsampling_factor = 8;
    e.subsampling_conv_channels = 8;
    e.feat_in = 80;
    e.pos_emb_max_len = 512;
    return e;
}

void fill_asr_model(GgufModelWriter& w, WeightSource& src, const AsrModelRecipe& recipe) {
    const bool legacy = recipe.architecture != "asr";
    const std::string prefix = legacy ? "parakeet-ctc" : "asr";
    if (!recipe.architecture.empty()) w.set_str("general.architecture", recipe.architecture);
    if (!legacy) {
        w.set_str("general.name", recipe.name);
        if (!recipe.head_type.empty()) w.set_str("asr.head_type", recipe.head_type);
    }
    set_encoder_keys(w, prefix, recipe.encoder);
    set_frontend_keys(w, prefix, recipe.encoder, recipe.normalize);
    w.set_str_array(prefix + ".tokenizer.vocab", recipe.tokenizer.pieces);
    if (recipe.broken_tokenizer) {
        w.set_str("asr.tokenizer.spm_model", base64_encode("this is not a tokenizer model"));
    } else if (recipe.embed_tokenizer) {
        w.set_str("asr.tokenizer.spm_model", recipe.tokenizer.model_base64);
    }
    add_mel_filterbank(w, kSampleRate, kFft, recipe.encoder.feat_in);
    add_encoder_tensors(w, src, "encoder", recipe.encoder, recipe.three_dim_pointwise);
    if (recipe.head == AsrHead::Ctc) {
        add_ctc_head(w, src, prefix, recipe.encoder.d_model, static_cast<int>(recipe.tokenizer.pieces.size()),
                     recipe.three_dim_pointwise);
    } else {
        add_transducer(w, src, recipe);
    }
}

void write_asr_models(const std::string& dir, uint64_t seed, const TokenizerData& plain,
                      const TokenizerData& punct) {
    auto write = [&](const std::string& file, const AsrModelRecipe& recipe, uint64_t salt) {
        GgufModelWriter w;
        WeightSource src(seed * 1000003u + salt);
        fill_asr_model(w, src, recipe);
        w.write(dir + "/" + file);
    };

    AsrModelRecipe ctc;
    ctc.head_type = "ctc";
    ctc.name = "test-ctc";
    ctc.encoder = small_encoder();
    ctc.tokenizer = plain;
    write("ctc.gguf", ctc, 1);

    AsrModelRecipe ctc_punct = ctc;
    ctc_punct.name = "test-ctc-punct";
    ctc_punct.tokenizer = punct;
    write("ctc-punct.gguf", ctc_punct, 2);

    AsrModelRecipe legacy = ctc;
    legacy.architecture = "parakeet-ctc";
    legacy.three_dim_pointwise = true;
    write("ctc-legacy.gguf", legacy, 3);

    AsrModelRecipe rnnt = ctc;
    rnnt.head_type = "rnnt";
    rnnt.name = "test-rnnt";
    rnnt.head = AsrHead::Rnnt;
    write("rnnt.gguf", rnnt, 4);

    AsrModelRecipe tdt = rnnt;
    tdt.head_type = "tdt";
    tdt.name = "test-tdt";
    tdt.head = AsrHead::Tdt;
    tdt.durations = {0, 1, 2, 3, 4};
    write("tdt.gguf", tdt, 5);

    // Cache-aware streaming needs causal convolutions and chunked attention throughout.
    AsrModelRecipe cache = rnnt;
    cache.name = "test-rnnt-cache";
    cache.encoder.conv_context = ConvContext::Causal;
    cache.encoder.conv_norm = ConvNorm::LayerNorm;
    cache.encoder.att_context_chunked = true;
    cache.encoder.cache_supported = true;
    cache.encoder.offline_left_ctx = 70;
    cache.encoder.offline_right_ctx = 13;
    write("rnnt-cache.gguf", cache, 6);

    AsrModelRecipe prompted = cache;
    prompted.name = "test-rnnt-prompt";
    prompted.prompt_dictionary = {"en-US:0", "de-DE:1", "fr-FR:2", "es-ES:3"};
    write("rnnt-prompt.gguf", prompted, 7);
}

}  // namespace korvel::testmodels
