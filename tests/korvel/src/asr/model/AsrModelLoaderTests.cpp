// ctest-label: asr
// The recognition model loader: architecture and head selection, legacy files, the tokenizer, the
// front-end defaults of streaming files and the refusal of broken geometry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "ModelFiles.h"
#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"

namespace korvel_test {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::BatchingConfig;
using korvel::asr::CtcModel;

std::string load_error(const std::string& path) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    try {
        AsrModel::load(backend, path, BatchingConfig{});
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(loaded)";
}

TEST(AsrModelLoader, RefusesEachBrokenGeneratedFileWithItsText) {
    struct Row {
        const char* file;
        std::string text;
    };
    const Row rows[] = {
        {"broken-arch-unknown.gguf",
         "Unknown general.architecture='acoustic-net'. Supported: 'asr' (preferred), 'parakeet-ctc'."},
        {"broken-arch-legacy.gguf",
         "Legacy RNNT GGUF detected. Re-export via convert_model.py to produce the supported conv-weight "
         "layout + "
         "asr.* metadata namespace."},
        {"broken-head-type.gguf", "Unknown asr.head_type='RNNT'"},
        {"broken-filterbank.gguf", "invalid model geometry: preprocessor.fb=10280"},
        {"broken-pre-encode.gguf", "invalid model geometry: encoder.pre_encode.out.weight=2816"},
        {"broken-geometry.gguf", "invalid model geometry: asr.encoder.n_heads=5"},
    };
    for (const Row& r : rows) EXPECT_EQ(load_error(kGeneratedModels + "/" + r.file), r.text) << r.file;
    EXPECT_THAT(load_error(kGeneratedModels + "/broken-not-gguf.gguf"),
                ::testing::StartsWith("Failed to load GGML file: "));
}

TEST(AsrModelLoader, RefusesGeometryTheEncoderCannotBeBuiltWith) {
    ModelDir dir;
    struct Row {
        const char* key;
        uint32_t value;
        std::string text;
    };
    const Row rows[] = {
        {"asr.encoder.d_model", 0, "invalid model geometry: asr.encoder.d_model=0"},
        {"asr.encoder.d_model", 3000000000u, "invalid model geometry: asr.encoder.d_model=3000000000"},
        {"asr.encoder.n_layers", 0, "invalid model geometry: asr.encoder.n_layers=0"},
        {"asr.encoder.d_ff", 0, "invalid model geometry: asr.encoder.d_ff=0"},
        {"asr.encoder.subsampling_conv_channels", 0,
         "invalid model geometry: asr.encoder.subsampling_conv_channels=0"},
        {"asr.encoder.n_heads", 0, "invalid model geometry: asr.encoder.n_heads=0"},
        {"asr.encoder.n_heads", 3, "invalid model geometry: asr.encoder.n_heads=3"},
        {"asr.encoder.subsampling_factor", 1, "invalid model geometry: asr.encoder.subsampling_factor=1"},
        {"asr.encoder.subsampling_factor", 6, "invalid model geometry: asr.encoder.subsampling_factor=6"},
        {"asr.encoder.conv_kernel_size", 0, "invalid model geometry: asr.encoder.conv_kernel_size=0"},
        {"asr.encoder.conv_kernel_size", 4, "invalid model geometry: asr.encoder.conv_kernel_size=4"},
        {"asr.preprocessor.features", 64, "invalid model geometry: asr.preprocessor.features=64"},
    };
    int i = 0;
    for (const Row& r : rows) {
        const std::string path = dir.metadata_only("geometry" + std::to_string(i++) + ".gguf", [&](auto& w) {
            w.set_str("general.architecture", "asr");
            w.set_u32("asr.encoder.d_model", 32);
            w.set_u32("asr.encoder.n_heads", 4);
            w.set_u32(r.key, r.value);
        });
        EXPECT_EQ(load_error(path), r.text) << r.key << "=" << r.value;
    }
    // An even kernel is fine for a causal convolution; the file then fails on its missing layers instead.
    const std::string causal = dir.metadata_only("causal-even.gguf", [](auto& w) {
        w.set_str("general.architecture", "asr");
        w.set_str("asr.encoder.conv_context", "causal");
        w.set_u32("asr.encoder.conv_kernel_size", 4);
    });
    EXPECT_THAT(load_error(causal), ::testing::Not(::testing::HasSubstr("conv_kernel_size")));
    const std::string no_classes =
        dir.ctc_model("no-classes.gguf", {}, [](auto& w) { w.set_u32("asr.ctc.num_classes", 0); });
    EXPECT_EQ(load_error(no_classes), "invalid model geometry: asr.ctc.num_classes=0");
    const std::string far_blank =
        dir.ctc_model("far-blank.gguf", {}, [](auto& w) { w.set_u32("asr.ctc.blank_id", 13); });
    EXPECT_EQ(load_error(far_blank), "invalid model geometry: asr.ctc.blank_id=13");
}

TEST(AsrModelLoader, MissingMistypedOrMiscountedVocabularyIsRefusedNamingTheKey) {
    ModelDir dir;
    using Writer = korvel::testmodels::GgufModelWriter;
    struct Row {
        const char* file;
        std::function<void(Writer&)> rekey;
        std::string text;
    };
    const std::string key = "asr.tokenizer.vocab";
    const Row rows[] = {
        {"missing.gguf", [&](Writer& w) { w.remove_key(key); },
         "model file has no vocabulary: asr.tokenizer.vocab is missing"},
        {"string.gguf", [&](Writer& w) { w.set_str(key, "a b c"); },
         "model file has no vocabulary: asr.tokenizer.vocab is not an array of strings"},
        {"u32-array.gguf", [&](Writer& w) { w.set_u32_array(key, std::vector<uint32_t>(12, 7)); },
         "model file has no vocabulary: asr.tokenizer.vocab is not an array of strings"},
        {"short.gguf", [&](Writer& w) { w.set_str_array(key, {"a", "b"}); },
         "vocabulary asr.tokenizer.vocab has 2 pieces for 12 classes of the head"},
        {"long.gguf", [&](Writer& w) { w.set_str_array(key, std::vector<std::string>(13, "x")); },
         "vocabulary asr.tokenizer.vocab has 13 pieces for 12 classes of the head"},
    };
    for (const Row& r : rows) EXPECT_EQ(load_error(dir.ctc_model(r.file, {}, r.rekey)), r.text) << r.file;
    // The legacy prefix names its own key.
    const std::string legacy = dir.ctc_model(
        "legacy-missing.gguf", [](auto& recipe, auto&) { recipe.architecture = "parakeet-ctc"; },
        [](Writer& w) { w.remove_key("parakeet-ctc.tokenizer.vocab"); });
    EXPECT_EQ(load_error(legacy), "model file has no vocabulary: parakeet-ctc.tokenizer.vocab is missing");
}

TEST(AsrModelLoader, DeclaredTablesMustBeWhatTheFileHolds) {
    ModelDir dir;
    using Writer = korvel::testmodels::GgufModelWriter;
    struct Row {
        const char* file;
        std::function<void(korvel::testmodels::AsrModelRecipe&, Writer&)> tweak;
        std::function<void(Writer&)> rekey;
        std::string text;
    };
    const Row rows[] = {
        // The one-layer model declares a second layer it does not hold.
        {"layers.gguf", {}, [](Writer& w) { w.set_u32("asr.encoder.n_layers", 2); },
         "invalid model geometry: asr.encoder.n_layers=2"},
        {"fft-zero.gguf", {}, [](Writer& w) { w.set_u32("asr.preprocessor.n_fft", 0); },
         "invalid model geometry: asr.preprocessor.n_fft=0"},
        {"fft-large.gguf", [](auto&, Writer& w) { w.skip_tensor("preprocessor.fb"); },
         [](Writer& w) { w.set_u32("asr.preprocessor.n_fft", 16384); },
         "invalid model geometry: asr.preprocessor.n_fft=16384"},
        {"table-short.gguf", {}, [](Writer& w) { w.set_u32("asr.encoder.pos_emb_max_len", 513); },
         "invalid model geometry: asr.encoder.pos_emb_max_len=513"},
        {"table-missing.gguf", [](auto&, Writer& w) { w.skip_tensor("encoder.pos_enc.pe"); }, {},
         "invalid model geometry: asr.encoder.pos_emb_max_len=512"},
    };
    for (const Row& r : rows) EXPECT_EQ(load_error(dir.ctc_model(r.file, r.tweak, r.rekey)), r.text) << r.file;
    // The largest transform the front end allows still loads, with the file's own filterbank absent.
    const std::string largest =
        dir.ctc_model("fft-8192.gguf", [](auto&, Writer& w) { w.skip_tensor("preprocessor.fb"); },
                      [](Writer& w) { w.set_u32("asr.preprocessor.n_fft", 8192); });
    EXPECT_EQ(load_error(largest), "(loaded)");
}

TEST(AsrModelLoader, LoadsTheCurrentAndTheLegacyCtcLayouts) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    {
        auto m = AsrModel::load(backend, kGeneratedModels + "/ctc.gguf", BatchingConfig{});
        EXPECT_EQ(m->head_kind(), 0);
        EXPECT_EQ(m->prefix(), "asr");
        EXPECT_EQ(m->name(), "test-ctc");
        EXPECT_EQ(m->vocab().size(), 96u);
        EXPECT_NE(m->tokenizer(), nullptr);
        auto* ctc = dynamic_cast<CtcModel*>(m.get());
        ASSERT_NE(ctc, nullptr);
        EXPECT_EQ(ctc->ctc_config().num_classes, 96);
        EXPECT_EQ(m->diagnostic_sessions().back().label, "encoder+CTC");
        EXPECT_FALSE(m->has_prompt());
        EXPECT_EQ(m->prompt_index_for_lang("en-US"), -1);
    }
    {
        auto m = AsrModel::load(backend, kGeneratedModels + "/ctc-legacy.gguf", BatchingConfig{});
        EXPECT_EQ(m->prefix(), "parakeet-ctc");
        EXPECT_EQ(m->name(), "parakeet-ctc-1.1b");
        EXPECT_EQ(dynamic_cast<CtcModel&>(*m).ctc_config().num_classes, 96);
    }
}

TEST(AsrModelLoader, FileWithoutArchitectureLoadsAsLegacyCtc) {
    ModelDir dir;
    const std::string path =
        dir.ctc_model("no-arch.gguf", [](auto& recipe, auto&) { recipe.architecture = ""; });
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = AsrModel::load(backend, path, BatchingConfig{});
    EXPECT_EQ(m->head_kind(), 0);
    EXPECT_EQ(m->prefix(), "parakeet-ctc");
    EXPECT_EQ(m->name(), "parakeet-ctc-1.1b");
}

TEST(AsrModelLoader, BrokenTokenizerIsOnlyAWarning) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = AsrModel::load(backend, kGeneratedModels + "/broken-tokenizer.gguf", BatchingConfig{});
    EXPECT_EQ(m->tokenizer(), nullptr);
    EXPECT_EQ(m->vocab().size(), 96u);
}

TEST(AsrModelLoader, StringOptionsCompareExactlyAndStreamingFilesChangeFrontEndDefaults) {
    ModelDir dir;
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    const std::string plain = dir.ctc_model("plain.gguf", {}, [](auto& w) {
        w.set_str("asr.encoder.conv_norm", "Layer_Norm");
        w.set_str("asr.encoder.conv_context", "Causal");
    });
    auto m = AsrModel::load(backend, plain, BatchingConfig{});
    EXPECT_EQ(m->encoder_config().conv_norm, korvel::asr::ConvNorm::BatchNorm);
    EXPECT_EQ(m->encoder_config().conv_context, korvel::asr::ConvContext::Symmetric);
    EXPECT_FALSE(m->frontend_config().stft_center_window);
    EXPECT_TRUE(m->frontend_config().hann_periodic);
    EXPECT_FALSE(m->frontend_config().mask_invalid_frames);

    auto streaming = [](korvel::testmodels::AsrModelRecipe& recipe, korvel::testmodels::GgufModelWriter&) {
        recipe.encoder.cache_supported = true;
        recipe.encoder.conv_context = korvel::asr::ConvContext::Causal;
    };
    auto s = AsrModel::load(backend, dir.ctc_model("streaming.gguf", streaming), BatchingConfig{});
    EXPECT_TRUE(s->frontend_config().stft_center_window);
    EXPECT_FALSE(s->frontend_config().hann_periodic);
    EXPECT_TRUE(s->frontend_config().mask_invalid_frames);
    const std::string periodic = dir.ctc_model("streaming-periodic.gguf", streaming, [](auto& w) {
        w.set_bool("asr.preprocessor.hann_periodic", true);
    });
    auto k = AsrModel::load(backend, periodic, BatchingConfig{});
    EXPECT_TRUE(k->frontend_config().hann_periodic);
}

}  // namespace
}  // namespace korvel_test
