// ctest-label: asr
// The Sortformer model: its keys and the checks at load, the batch step's padded state layout, and the
// shapes of a chunk's outputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "asr/diarization/sortformer_config.h"
#include "asr/diarization/sortformer_model.h"
#include "auxiliary_models.h"
#include "gguf_model_writer.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "weight_source.h"

namespace {

using korvel::asr::BatchingConfig;
using korvel::asr::SortformerModel;
using korvel::asr::SortformerModelConfig;
using korvel::testmodels::GgufModelWriter;
using korvel::testmodels::SortformerRecipe;

const std::string kModel = std::string(VINTRA_TEST_MODELS_DIR) + "/sortformer.gguf";

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/sortformer-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A file from the small recipe after `change` edits the recipe or the writer's keys.
std::string write_variant(const TempDir& dir, const std::function<void(SortformerRecipe&, GgufModelWriter&)>& change,
                          bool keys_after = false) {
    SortformerRecipe r = korvel::testmodels::small_sortformer();
    GgufModelWriter w;
    korvel::testmodels::WeightSource src(9);
    if (!keys_after) change(r, w);
    korvel::testmodels::fill_sortformer_model(w, src, r);
    if (keys_after) change(r, w);
    const std::string path = dir.file("variant.gguf");
    w.write(path);
    return path;
}

std::string load_error(const std::string& path) {
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    try {
        SortformerModel m(manager, path, BatchingConfig{});
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(SortformerConfig, AFileWithoutKeysReadsTheDefaults) {
    TempDir dir;
    GgufModelWriter w;
    w.add_tensor("unused", GGML_TYPE_F32, {1}, {0.0f});
    w.write(dir.file("keys.gguf"));
    const SortformerModelConfig c = korvel::asr::read_sortformer_config(ggml_runtime::GGUFLoader(dir.file("keys.gguf")));
    EXPECT_EQ(c.encoder.d_model, 512);
    EXPECT_EQ(c.encoder.n_layers, 17);
    EXPECT_EQ(c.encoder.n_heads, 8);
    EXPECT_EQ(c.encoder.d_ff, 2048);
    EXPECT_EQ(c.encoder.feat_in, 128);
    EXPECT_EQ(c.encoder.pos_emb_max_len, 5000);
    EXPECT_EQ(c.encoder.conv_norm, korvel::asr::ConvNorm::BatchNorm);
    EXPECT_EQ(c.transformer.n_layers, 18);
    EXPECT_EQ(c.transformer.hidden_size, 192);
    EXPECT_EQ(c.transformer.inner_size, 768);
    EXPECT_EQ(c.num_speakers, 4);
    EXPECT_EQ(c.scoring.spkcache_sil_frames_per_spk, 3);
    EXPECT_FLOAT_EQ(c.scoring.weak_boost_rate, 1.5f);
    EXPECT_EQ(c.sample_rate, 16000);
    EXPECT_FLOAT_EQ(c.window_size, 0.025f);
    EXPECT_FLOAT_EQ(c.window_stride, 0.01f);
    EXPECT_EQ(c.n_fft, 512);
    EXPECT_EQ(c.features, 128);
    EXPECT_FLOAT_EQ(c.log_zero_guard, 5.9604645e-08f);
}

TEST(SortformerConfig, ConvNormAndFeatureFallbacks) {
    TempDir dir;
    const auto read = [](const std::string& path) {
        return korvel::asr::read_sortformer_config(ggml_runtime::GGUFLoader(path));
    };
    EXPECT_EQ(read(write_variant(dir, [](auto& r, auto&) { r.conv_norm = "LayerNorm"; })).encoder.conv_norm,
              korvel::asr::ConvNorm::BatchNorm);
    EXPECT_EQ(read(write_variant(dir, [](auto& r, auto&) { r.conv_norm = "layer_norm"; })).encoder.conv_norm,
              korvel::asr::ConvNorm::LayerNorm);
    const SortformerModelConfig c = read(write_variant(dir, [](auto& r, auto&) { r.features_key = false; }));
    EXPECT_EQ(c.features, c.encoder.feat_in);
}

TEST(SortformerConfig, RefusesGeometriesTheNetworkCannotBeBuiltWith) {
    const struct {
        const char* what;
        std::function<void(SortformerRecipe&, GgufModelWriter&)> change;
        std::string error;
    } cases[] = {
        {"pre-norm transformer", [](auto&, auto& w) { w.set_bool("sortformer.transformer.pre_ln", true); },
         "sortformer: pre_ln transformer variant is not supported"},
        {"encoder heads 0", [](auto&, auto& w) { w.set_u32("sortformer.encoder.n_heads", 0); },
         "invalid model geometry: sortformer.encoder.n_heads=0"},
        {"encoder heads not dividing", [](auto&, auto& w) { w.set_u32("sortformer.encoder.n_heads", 5); },
         "invalid model geometry: sortformer.encoder.n_heads=5"},
        {"transformer heads 0", [](auto&, auto& w) { w.set_u32("sortformer.transformer.n_heads", 0); },
         "invalid model geometry: sortformer.transformer.n_heads=0"},
        {"transformer heads not dividing", [](auto&, auto& w) { w.set_u32("sortformer.transformer.n_heads", 5); },
         "invalid model geometry: sortformer.transformer.n_heads=5"},
        {"no speakers", [](auto&, auto& w) { w.set_u32("sortformer.num_speakers", 0); },
         "invalid model geometry: sortformer.num_speakers=0"},
        {"sample rate 0", [](auto&, auto& w) { w.set_u32("sortformer.preprocessor.sample_rate", 0); },
         "invalid model geometry: sortformer.preprocessor.sample_rate=0"},
        {"window 0", [](auto&, auto& w) { w.set_f32("sortformer.preprocessor.window_size", 0.0f); },
         "invalid model geometry: sortformer.preprocessor.window_size=0"},
        {"negative stride", [](auto&, auto& w) { w.set_f32("sortformer.preprocessor.window_stride", -0.01f); },
         "invalid model geometry: sortformer.preprocessor.window_stride=-0.01"},
        {"n_fft 1", [](auto&, auto& w) { w.set_u32("sortformer.preprocessor.n_fft", 1); },
         "invalid model geometry: sortformer.preprocessor.n_fft=1"},
        {"features beside feat_in", [](auto&, auto& w) { w.set_u32("sortformer.preprocessor.features", 12); },
         "invalid model geometry: sortformer.preprocessor.features=12"},
        {"a short filterbank", [](auto& r, auto&) { r.filterbank_rows = 15; },
         "sortformer: preprocessor.fb must be F32 with 20560 values (got 3855)"},
        {"an F16 filterbank",
         [](auto&, auto& w) {
             w.set_matrix_type_filter(GGML_TYPE_F16, [](const std::string& n) { return n == "preprocessor.fb"; });
         },
         "sortformer: preprocessor.fb must be F32 with 20560 values (got 20560)"},
        {"transformer layers beyond the file", [](auto&, auto& w) { w.set_u32("sortformer.transformer.n_layers", 1000000); },
         "invalid model geometry: sortformer.transformer.n_layers=1000000"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool keys_after = std::string(c.what) != "a short filterbank" && std::string(c.what) != "an F16 filterbank";
        const std::string err = load_error(write_variant(dir, c.change, keys_after));
        EXPECT_EQ(err.substr(0, c.error.size()), c.error) << err;
    }
}

class SortformerModelTest : public ::testing::Test {
  protected:
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
};

std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = g(rng);
    return v;
}

TEST_F(SortformerModelTest, SubsampledLengthsAndOutputShapes) {
    SortformerModel m(manager, kModel, BatchingConfig{});
    EXPECT_EQ(m.subsampled_len(0), 0);
    EXPECT_EQ(m.subsampled_len(1), 1);
    EXPECT_EQ(m.subsampled_len(17), 3);
    EXPECT_EQ(m.subsampled_len(100), 13);
    const int f = m.config().features, d = m.config().encoder.d_model, n = m.config().num_speakers;
    const std::vector<float> mel = noise(size_t(40) * f, 1);
    const SortformerModel::ChunkOutput alone = m.run_chunk(mel.data(), 40, nullptr, 0, nullptr, 0);
    EXPECT_EQ(alone.n_chunk_frames, 5);
    EXPECT_EQ(alone.n_pred_frames, 5);
    EXPECT_EQ(alone.preds.size(), size_t(5 * n));
    EXPECT_EQ(alone.chunk_embs.size(), size_t(5 * d));
    for (float p : alone.preds) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
    }
    const std::vector<float> cache = noise(size_t(7) * d, 2), fifo = noise(size_t(3) * d, 3);
    const SortformerModel::ChunkOutput with_state = m.run_chunk(mel.data(), 40, cache.data(), 7, fifo.data(), 3);
    EXPECT_EQ(with_state.n_pred_frames, 15);
    EXPECT_EQ(with_state.preds.size(), size_t(15 * n));
    // The chunk embeddings come before the conformer layers: the state does not change them.
    EXPECT_EQ(with_state.chunk_embs, alone.chunk_embs);
    EXPECT_THROW(m.run_chunk(mel.data(), 0, nullptr, 0, nullptr, 0), std::invalid_argument);
}

TEST_F(SortformerModelTest, ItemsOfDifferentStateLengthsShareABatchAndMatchTheirRunsAlone) {
    BatchingConfig b;
    b.enabled = true;
    b.max_batch = 2;
    b.max_wait_us = 60'000'000;
    b.queue_capacity = 4;
    SortformerModel batched(manager, kModel, b), alone(manager, kModel, BatchingConfig{});
    const int f = batched.config().features, d = batched.config().encoder.d_model;
    const std::vector<float> mel1 = noise(size_t(32) * f, 4), mel2 = noise(size_t(32) * f, 5);
    const std::vector<float> cache1 = noise(size_t(12) * d, 6), fifo1 = noise(size_t(8) * d, 7);
    const std::vector<float> cache2 = noise(size_t(30) * d, 8), fifo2 = noise(size_t(20) * d, 9);
    SortformerModel::ChunkOutput out1, out2;
    std::thread t1([&] {
        korvel::asr::set_batch_cohort_target(2);
        out1 = batched.run_chunk(mel1.data(), 32, cache1.data(), 12, fifo1.data(), 8);
    });
    std::thread t2([&] {
        korvel::asr::set_batch_cohort_target(2);
        out2 = batched.run_chunk(mel2.data(), 32, cache2.data(), 30, fifo2.data(), 20);
    });
    t1.join();
    t2.join();
    EXPECT_EQ(batched.batch_metrics().max_batch_size, 2u);
    EXPECT_EQ(batched.batch_metrics().batches, 1u);
    const auto ref1 = alone.run_chunk(mel1.data(), 32, cache1.data(), 12, fifo1.data(), 8);
    const auto ref2 = alone.run_chunk(mel2.data(), 32, cache2.data(), 30, fifo2.data(), 20);
    EXPECT_EQ(out1.n_pred_frames, 20 + 4);
    EXPECT_EQ(out2.n_pred_frames, 50 + 4);
    for (auto [got, want] : {std::pair{&out1, &ref1}, std::pair{&out2, &ref2}}) {
        ASSERT_EQ(got->preds.size(), want->preds.size());
        double worst = 0;
        for (size_t i = 0; i < got->preds.size(); ++i) worst = std::max(worst, double(std::fabs(got->preds[i] - want->preds[i])));
        // The padded item differs only by the pointwise bias leaking into its masked frames.
        EXPECT_LT(worst, 1e-3);
        EXPECT_EQ(got->chunk_embs.size(), want->chunk_embs.size());
    }
}

TEST_F(SortformerModelTest, ABatchWithAMisfitRequestFailsAsAWhole) {
    SortformerModel m(manager, kModel, BatchingConfig{});
    SortformerModel::SortformerBatcher batcher(m, BatchingConfig{});
    const int f = m.config().features;
    std::vector<SortformerModel::SortformerBatcher::Request> requests(2);
    requests[0].mel = noise(size_t(16) * f, 1);
    requests[1].mel = noise(size_t(16) * f - 1, 2);
    try {
        batcher.execute(16, std::move(requests));
        ADD_FAILURE() << "ran";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sortformer batch contains incompatible inputs");
    }
}

}  // namespace
