// Small recognition model files written by a test, each differing from a valid one in what it checks.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "asr_models.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel_test {

inline const std::string kGeneratedModels = VINTRA_TEST_MODELS_DIR;

class ModelDir {
  public:
    ModelDir() {
        static std::atomic<int> counter{0};
        path_ = (std::filesystem::temp_directory_path() /
                 ("korvel-model-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                    .string();
        std::filesystem::create_directories(path_);
    }
    ~ModelDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ModelDir(const ModelDir&) = delete;
    ModelDir& operator=(const ModelDir&) = delete;

    // A CTC model from the generator's description: `tweak` changes the recipe (or overrides tensors)
    // before it is written out, `rekey` replaces metadata keys afterwards.
    std::string ctc_model(const std::string& file,
                          const std::function<void(korvel::testmodels::AsrModelRecipe&,
                                                   korvel::testmodels::GgufModelWriter&)>& tweak = {},
                          const std::function<void(korvel::testmodels::GgufModelWriter&)>& rekey = {}) const {
        korvel::testmodels::AsrModelRecipe recipe;
        recipe.head_type = "ctc";
        recipe.name = "test-model";
        recipe.encoder = korvel::testmodels::small_encoder();
        recipe.encoder.n_layers = 1;
        for (int i = 0; i < 12; ++i) recipe.tokenizer.pieces.push_back("\xE2\x96\x81p" + std::to_string(i));
        recipe.embed_tokenizer = false;
        korvel::testmodels::GgufModelWriter w;
        korvel::testmodels::WeightSource src(99);
        if (tweak) tweak(recipe, w);
        korvel::testmodels::fill_asr_model(w, src, recipe);
        if (rekey) rekey(w);
        const std::string path = path_ + "/" + file;
        w.write(path);
        return path;
    }

    // A transducer model (RNN-T, or TDT with durations) built like ctc_model; `cache` makes its encoder
    // cache-capable (causal, chunked attention), `prompts` adds a prompt dictionary and fusion weights.
    std::string transducer_model(const std::string& file, std::vector<int32_t> durations = {}, bool cache = false,
                                 std::vector<std::string> prompts = {},
                                 const std::function<void(korvel::testmodels::AsrModelRecipe&,
                                                          korvel::testmodels::GgufModelWriter&)>& tweak = {},
                                 const std::function<void(korvel::testmodels::GgufModelWriter&)>& rekey = {}) const {
        return ctc_model(
            file,
            [&](korvel::testmodels::AsrModelRecipe& r, korvel::testmodels::GgufModelWriter& w) {
                r.head = durations.empty() ? korvel::testmodels::AsrHead::Rnnt : korvel::testmodels::AsrHead::Tdt;
                r.head_type = durations.empty() ? "rnnt" : "tdt";
                r.durations = durations;
                r.prompt_dictionary = prompts;
                if (cache) {
                    r.encoder.conv_context = korvel::asr::ConvContext::Causal;
                    r.encoder.conv_norm = korvel::asr::ConvNorm::LayerNorm;
                    r.encoder.att_context_chunked = true;
                    r.encoder.cache_supported = true;
                }
                if (tweak) tweak(r, w);
            },
            rekey);
    }

    // Metadata only: enough for every refusal that comes before the first tensor is read.
    std::string metadata_only(const std::string& file,
                              const std::function<void(korvel::testmodels::GgufModelWriter&)>& fill) const {
        korvel::testmodels::GgufModelWriter w;
        fill(w);
        const std::string path = path_ + "/" + file;
        w.write(path);
        return path;
    }

  private:
    std::string path_;
};

}  // namespace korvel_test
