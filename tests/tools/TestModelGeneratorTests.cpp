// ctest-label: asr
// The generated test models: every kind is there with the keys its reader expects, the embedded
// tokenizer matches the vocabulary, weights are finite, and one seed always gives the same bytes.
#include <gtest/gtest.h>
#include <sentencepiece_processor.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asr/model/base64.h"
#include "runtime/ggml/loader.h"

namespace {

const std::string kDir = VINTRA_TEST_MODELS_DIR;

std::string model(const std::string& name) {
    return kDir + "/" + name;
}

std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TestModelGenerator, WritesEveryModelKind) {
    for (const char* name : {"ctc.gguf", "ctc-legacy.gguf", "ctc-punct.gguf", "rnnt.gguf", "tdt.gguf",
                             "rnnt-cache.gguf", "rnnt-prompt.gguf", "vad.gguf", "sortformer.gguf", "pnc.gguf",
                             "broken-not-gguf.gguf", "broken-arch-unknown.gguf", "broken-arch-legacy.gguf",
                             "broken-head-type.gguf", "broken-tokenizer.gguf", "broken-filterbank.gguf",
                             "broken-pre-encode.gguf", "broken-geometry.gguf"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(model(name))) << name;
    }
}

TEST(TestModelGenerator, EmbeddedTokenizerHasTheVocabularyInIdOrder) {
    for (const char* name : {"ctc.gguf", "ctc-punct.gguf", "rnnt.gguf"}) {
        SCOPED_TRACE(name);
        ggml_runtime::GGUFLoader l(model(name));
        const std::vector<std::string> vocab = l.get_str_array("asr.tokenizer.vocab");
        sentencepiece::SentencePieceProcessor spm;
        ASSERT_TRUE(
            spm.LoadFromSerializedProto(korvel::asr::base64_decode(l.get_str("asr.tokenizer.spm_model", "")))
                .ok());
        ASSERT_EQ(size_t(spm.GetPieceSize()), vocab.size());
        for (int i = 0; i < spm.GetPieceSize(); ++i) EXPECT_EQ(spm.IdToPiece(i), vocab[size_t(i)]);
    }
}

TEST(TestModelGenerator, OnlyThePunctuationVocabularyHoldsSentenceTerminators) {
    auto has_full_stop = [](const std::string& file) {
        ggml_runtime::GGUFLoader l(model(file));
        for (const auto& p : l.get_str_array("asr.tokenizer.vocab"))
            if (p == "." || p == "\xE2\x96\x81.") return true;
        return false;
    };
    EXPECT_TRUE(has_full_stop("ctc-punct.gguf"));
    EXPECT_FALSE(has_full_stop("ctc.gguf"));
}

TEST(TestModelGenerator, HeadsAndStreamingFilesCarryTheirKeys) {
    {
        ggml_runtime::GGUFLoader l(model("ctc-legacy.gguf"));
        EXPECT_EQ(l.get_str("general.architecture", ""), "parakeet-ctc");
        EXPECT_TRUE(l.has_key("parakeet-ctc.decoder.num_classes"));
        EXPECT_EQ(l.get_tensor_n_dims("decoder.decoder_layers.0.weight"), 3);
    }
    {
        ggml_runtime::GGUFLoader l(model("tdt.gguf"));
        EXPECT_EQ(l.get_str("asr.head_type", ""), "tdt");
        EXPECT_EQ(l.get_i32_array("asr.tdt.durations"), (std::vector<int32_t>{0, 1, 2, 3, 4}));
        const int64_t vocab = l.get_u32("asr.rnnt.vocab_size", 0);
        EXPECT_EQ(l.get_tensor_shape("joint.joint_net.2.weight")[1], vocab + 5);
    }
    {
        ggml_runtime::GGUFLoader l(model("rnnt-cache.gguf"));
        EXPECT_TRUE(l.get_bool("asr.encoder.cache_supported", false));
        EXPECT_EQ(l.get_str("asr.encoder.conv_context", ""), "causal");
        EXPECT_EQ(l.get_str("asr.encoder.att_context_style", ""), "chunked_limited");
    }
    {
        ggml_runtime::GGUFLoader l(model("rnnt-prompt.gguf"));
        EXPECT_EQ(l.get_u32("asr.rnnt.num_prompts", 0), 4u);
        EXPECT_TRUE(l.has_tensor("prompt_kernel.0.weight"));
        EXPECT_EQ(l.get_str_array("asr.rnnt.prompt_dictionary").size(), 4u);
    }
    {
        ggml_runtime::GGUFLoader l(model("vad.gguf"));
        EXPECT_EQ(l.get_str("general.architecture", ""), "vad");
        EXPECT_EQ(l.get_tensor_type("stft.basis"), GGML_TYPE_F16);
    }
    {
        ggml_runtime::GGUFLoader l(model("sortformer.gguf"));
        EXPECT_FALSE(l.get_bool("sortformer.transformer.pre_ln", true));
        EXPECT_TRUE(l.has_tensor("transformer.layers.0.first_sub_layer.query_net.weight"));
    }
    {
        ggml_runtime::GGUFLoader l(model("pnc.gguf"));
        EXPECT_EQ(l.get_str_array("pnc.capit.labels"), (std::vector<std::string>{"O", "U"}));
        EXPECT_TRUE(l.has_tensor("pnc.blk.0.ffn_up.weight"));
    }
}

TEST(TestModelGenerator, FloatWeightsAreFiniteAndBatchNormVariancesAtLeastHalf) {
    for (const char* name : {"ctc.gguf", "rnnt.gguf", "sortformer.gguf", "pnc.gguf", "vad.gguf"}) {
        SCOPED_TRACE(name);
        ggml_runtime::GGUFLoader l(model(name));
        const gguf_context* g = l.get_gguf_context();
        for (int64_t i = 0; i < gguf_get_n_tensors(g); ++i) {
            const std::string t = gguf_get_tensor_name(g, i);
            if (l.get_tensor_type(t) != GGML_TYPE_F32) continue;
            const int64_t n = l.get_tensor_n_elements(t);
            const float* v = l.get_tensor_file_data(t, size_t(n) * sizeof(float));
            for (int64_t k = 0; k < n; ++k) {
                ASSERT_TRUE(std::isfinite(v[k])) << t;
                if (t.find("running_var") != std::string::npos) {
                    ASSERT_GE(v[k], 0.5f) << t;
                }
            }
        }
    }
}

TEST(TestModelGenerator, OneSeedAlwaysGivesTheSameFiles) {
    const auto out = std::filesystem::temp_directory_path() / ("korvel-regen-" + std::to_string(::getpid()));
    const std::string tok = VINTRA_TEST_TOKENIZER_DIR;
    const std::string cmd = std::string("\"") + VINTRA_TEST_MODEL_TOOL + "\" --out \"" + out.string() +
                            "\" --seed " + VINTRA_TEST_MODEL_SEED + " --tokenizer \"" + tok + "/plain\"" +
                            " --punct-tokenizer \"" + tok + "/punct\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* name : {"ctc.gguf", "rnnt-cache.gguf", "vad.gguf", "pnc.gguf"}) {
        EXPECT_EQ(bytes_of((out / name).string()), bytes_of(model(name))) << name;
    }
    std::filesystem::remove_all(out);
}

}  // namespace
