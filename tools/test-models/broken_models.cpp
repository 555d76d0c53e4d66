#include "broken_models.h"

#include <fstream>
#include <stdexcept>

#include "asr_models.h"
#include "encoder_tensors.h"

namespace korvel::testmodels {

namespace {

void write_not_gguf(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "this file is plain text and no model\n";
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Metadata only: the loader refuses these before it reads any tensor.
void write_metadata_only(const std::string& path, const std::string& architecture, const std::string& head) {
    GgufModelWriter w;
    w.set_str("general.architecture", architecture);
    if (!head.empty()) w.set_str("asr.head_type", head);
    w.write(path);
}

}  // namespace

void write_broken_models(const std::string& dir, uint64_t seed, const TokenizerData& tokenizer) {
    write_not_gguf(dir + "/broken-not-gguf.gguf");
    write_metadata_only(dir + "/broken-arch-unknown.gguf", "acoustic-net", "");
    write_metadata_only(dir + "/broken-arch-legacy.gguf", kLegacyArchitecture, "");
    write_metadata_only(dir + "/broken-head-type.gguf", "asr", "RNNT");

    auto write_ctc = [&](const std::string& file, uint64_t salt, auto&& tweak) {
        AsrModelRecipe recipe;
        recipe.head_type = "ctc";
        recipe.name = "test-broken";
        recipe.encoder = small_encoder();
        recipe.tokenizer = tokenizer;
        GgufModelWriter w;
        WeightSource src(seed * 1000003u + salt);
        tweak(recipe, w);
        fill_asr_model(w, src, recipe);
        w.write(dir + "/" + file);
    };

    // Loads, with a warning and without a tokenizer.
    write_ctc("broken-tokenizer.gguf", 201,
              [](AsrModelRecipe& recipe, GgufModelWriter&) { recipe.broken_tokenizer = true; });
    // Half of the filterbank rows.
    write_ctc("broken-filterbank.gguf", 202, [](AsrModelRecipe& recipe, GgufModelWriter& w) {
        const int bins = 257;
        const int rows = recipe.encoder.feat_in / 2;
        w.override_tensor("preprocessor.fb", GGML_TYPE_F32, {bins, rows},
                          std::vector<float>(size_t(bins) * rows, 0.01f));
    });
    // An output projection sized for causal subsampling in a symmetric encoder.
    write_ctc("broken-pre-encode.gguf", 203, [](AsrModelRecipe& recipe, GgufModelWriter& w) {
        korvel::asr::EncoderConfig causal = recipe.encoder;
        causal.conv_context = korvel::asr::ConvContext::Causal;
        const int in = subsampled_freq_bins(causal) * recipe.encoder.subsampling_conv_channels;
        w.override_tensor("encoder.pre_encode.out.weight", GGML_TYPE_F32, {in, recipe.encoder.d_model},
                          std::vector<float>(size_t(in) * recipe.encoder.d_model, 0.01f));
    });
    // Geometry the encoder cannot be built with.
    write_ctc("broken-geometry.gguf", 204,
              [](AsrModelRecipe& recipe, GgufModelWriter&) { recipe.encoder.n_heads = 5; });
}

}  // namespace korvel::testmodels
