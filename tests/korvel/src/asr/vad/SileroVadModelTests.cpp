// ctest-label: asr
// The voice-activity network on the generated model: the graph against a double-precision reference,
// geometry checks at load, slot handling and batching across streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "VadReference.h"
#include "asr/vad/silero_vad.h"
#include "auxiliary_models.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace {

using korvel::asr::BatchingConfig;
using korvel::asr::SileroVadModel;
namespace tm = korvel::testmodels;

const std::string kVad = std::string(VINTRA_TEST_MODELS_DIR) + "/vad.gguf";

BatchingConfig slots(int n, bool batching = false, int max_batch = 1) {
    BatchingConfig b;
    b.enabled = batching;
    b.max_batch = max_batch;
    b.max_wait_us = 60'000'000;  // batches close on their target, never on time
    b.queue_capacity = 64;
    b.stream_slots = n;
    return b;
}

// n windows of a tone with noise; `seed` varies them between streams.
std::vector<float> windows(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> out(size_t(n) * 512);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0.3f * std::sin(0.05f * float(i) * float(seed % 7 + 1)) + noise(rng);
    return out;
}

class TempDir {
  public:
    TempDir() : path_(std::filesystem::temp_directory_path() / ("korvel-vad-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // The generated layout: `before` may override tensors, `edit` changes keys before the file is written.
    std::string file(const std::string& name, const std::function<void(tm::GgufModelWriter&)>& edit,
                     const std::function<void(tm::GgufModelWriter&)>& before = {}) const {
        tm::GgufModelWriter w;
        tm::WeightSource src(7);
        if (before) before(w);
        tm::fill_vad_model(w, src);
        edit(w);
        const std::string p = (path_ / name).string();
        w.write(p);
        return p;
    }

  private:
    std::filesystem::path path_;
};

TEST(SileroVadModel, GraphMatchesADoublePrecisionReference) {
    // A strong classifier weight spreads the generated network's probabilities far from 0.5, so the
    // comparison sees every stage.
    TempDir dir;
    const std::string path = dir.file("strong.gguf", [](tm::GgufModelWriter&) {}, [](tm::GgufModelWriter& w) {
        tm::WeightSource src(17);
        std::vector<float> head = src.uniform(128, 1.0f);
        for (float& v : head) v *= 40.0f;
        w.override_tensor("final_conv.weight", GGML_TYPE_F32, {128, 1}, head);
    });
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    SileroVadModel model(manager, path, slots(2));
    korvel_test::VadReference ref(path);
    std::vector<float> audio = windows(6, 3);
    for (size_t i = 2 * 512; i < 3 * 512; ++i) audio[i] *= 20.0f;  // one loud window
    SileroVadModel::State state = model.make_state();
    std::vector<float> got, first;
    model.infer(state, audio.data(), 4, first);
    model.infer(state, audio.data() + 4 * 512, 2, got);
    got.insert(got.begin(), first.begin(), first.end());
    ASSERT_EQ(got.size(), 6u);
    double lo = 1.0, hi = 0.0;
    for (int i = 0; i < 6; ++i) {
        const double want = ref.step(audio.data() + i * 512);
        EXPECT_NEAR(got[size_t(i)], want, 2e-3) << "window " << i;
        lo = std::min(lo, want);
        hi = std::max(hi, want);
    }
    EXPECT_GT(hi - lo, 0.1) << "the probabilities hardly vary (" << lo << " .. " << hi << ")";
}

TEST(SileroVadModel, FileKeysArchitectureAndGeometry) {
    TempDir dir;
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    {
        const std::string p = dir.file("defaults.gguf", [](tm::GgufModelWriter& w) {
            for (const char* k : {"vad.sample_rate", "vad.window_size", "vad.context_size", "vad.lstm.hidden_size",
                                  "vad.stft.filter_length", "vad.stft.n_basis", "vad.stft.n_freqs",
                                  "vad.n_encoder_layers"})
                w.remove_key(k);
        });
        SileroVadModel m(manager, p, slots(1));
        EXPECT_EQ(m.config().sample_rate, 16000);
        EXPECT_EQ(m.config().window_size, 512);
        EXPECT_EQ(m.config().context_size, 64);
        EXPECT_EQ(m.config().n_encoder_layers, 4);
    }
    struct Case {
        const char* name;
        std::function<void(tm::GgufModelWriter&)> edit;
        std::string message;
    };
    auto key = [](const char* k, uint32_t v) { return [=](tm::GgufModelWriter& w) { w.set_u32(k, v); }; };
    const std::string arch_tail = "', expected 'vad'. Convert via convert_model.py.";
    std::vector<Case> cases = {
        {"no-arch.gguf", [](tm::GgufModelWriter& w) { w.remove_key("general.architecture"); }, ""},
        {"asr-arch.gguf", [](tm::GgufModelWriter& w) { w.set_str("general.architecture", "asr"); }, ""},
        {"layers0.gguf", key("vad.n_encoder_layers", 0), "invalid model geometry: vad.n_encoder_layers=0"},
        {"layers5.gguf", key("vad.n_encoder_layers", 5), "invalid model geometry: vad.n_encoder_layers=5"},
        {"basis-odd.gguf", key("vad.stft.n_basis", 257), "invalid model geometry: vad.stft.n_basis=257"},
        {"basis-260.gguf", key("vad.stft.n_basis", 260), "invalid model geometry: vad.stft.n_basis=260"},
        {"hidden.gguf", key("vad.lstm.hidden_size", 64), "invalid model geometry: vad.lstm.hidden_size=64"},
        {"layers2.gguf", key("vad.n_encoder_layers", 2), "invalid model geometry: vad.lstm.hidden_size=128"},
        {"window0.gguf", key("vad.window_size", 0), "invalid model geometry: vad.window_size=0"},
        {"context.gguf", key("vad.context_size", 512), "invalid model geometry: vad.context_size=512"},
        {"filter-odd.gguf", key("vad.stft.filter_length", 255), "invalid model geometry: vad.stft.filter_length=255"},
        {"filter0.gguf", key("vad.stft.filter_length", 0), "invalid model geometry: vad.stft.filter_length=0"},
        {"filter-long.gguf", key("vad.stft.filter_length", 642), "invalid model geometry: vad.stft.filter_length=642"},
        {"rate0.gguf", key("vad.sample_rate", 0), "invalid model geometry: vad.sample_rate=0"},
        {"rate-huge.gguf", key("vad.sample_rate", 3000000000u), "invalid model geometry: vad.sample_rate=3000000000"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.file(c.name, c.edit);
        if (c.message.empty()) {
            const std::string value = std::string(c.name) == "asr-arch.gguf" ? "asr" : "";
            c.message = "SileroVad: '" + p + "' has general.architecture='" + value + arch_tail;
        }
        try {
            SileroVadModel m(manager, p, slots(1));
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(SileroVadModel, SlotsAreHandedOutLowestFirstAndComeBackDirty) {
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    SileroVadModel model(manager, kVad, slots(3));
    const std::vector<float> audio = windows(2, 5);
    std::vector<float> fresh;
    {
        SileroVadModel spare(manager, kVad, slots(1));
        SileroVadModel::State s = spare.make_state();
        spare.infer(s, audio.data(), 2, fresh);
    }
    std::vector<SileroVadModel::State> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(model.make_state());
        EXPECT_EQ(held.back().slot, i);
        EXPECT_FALSE(held.back().needs_reset);
    }
    std::vector<float> p;
    model.infer(held[1], windows(3, 9).data(), 3, p);  // leaves slot 1 with a non-zero state
    try {
        model.make_state();
        ADD_FAILURE() << "a fourth state";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SileroVadModel: recurrent-state arena is full");
    }
    held.erase(held.begin() + 1);
    SileroVadModel::State again = model.make_state();
    EXPECT_EQ(again.slot, 1);
    EXPECT_TRUE(again.needs_reset);
    model.infer(again, audio.data(), 2, p);
    EXPECT_FALSE(again.needs_reset);
    ASSERT_EQ(p.size(), fresh.size());
    for (size_t i = 0; i < p.size(); ++i) EXPECT_FLOAT_EQ(p[i], fresh[i]);

    // A moved-from state is empty; the move target owns the slot.
    SileroVadModel::State moved = std::move(again);
    EXPECT_EQ(again.model, nullptr);
    EXPECT_EQ(again.slot, -1);
    EXPECT_EQ(moved.slot, 1);
}

TEST(SileroVadModel, ZeroSlotsFillsEachRunOfSlotsOncePerArena) {
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    SileroVadModel model(manager, kVad, slots(8));
    std::vector<SileroVadModel::State> states;
    std::vector<float> p;
    for (int i = 0; i < 8; ++i) {
        states.push_back(model.make_state());
        model.infer(states.back(), windows(1, unsigned(i + 1)).data(), 1, p);
    }
    const uint64_t before = model.arena_fills();
    model.zero_slots({5, 3, 4, 3});
    EXPECT_EQ(model.arena_fills() - before, 2u);
    std::vector<float> h, c;
    for (int s = 0; s < 8; ++s) {
        model.read_slot_state(s, h, c);
        const bool zero = std::all_of(h.begin(), h.end(), [](float v) { return v == 0.0f; }) &&
                          std::all_of(c.begin(), c.end(), [](float v) { return v == 0.0f; });
        EXPECT_EQ(zero, s >= 3 && s <= 5) << "slot " << s;
    }
}

TEST(SileroVadModel, SlotOperationsRefuseSlotsOutsideTheArena) {
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    SileroVadModel model(manager, kVad, slots(2));
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"SileroVadModel::release_slot: slot 2 outside [0, 2)", [&] { model.release_slot(2); }},
        {"SileroVadModel::zero_slot: slot -1 outside [0, 2)", [&] { model.zero_slot(-1); }},
        {"SileroVadModel::zero_slots: slot 7 outside [0, 2)", [&] { model.zero_slots({0, 7}); }},
    };
    for (const auto& [message, call] : calls) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(SileroVadModel, SplitCallsEqualOneCallAndAnEmptyBatchIsRefused) {
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    SileroVadModel model(manager, kVad, slots(2));
    const std::vector<float> audio = windows(2, 11);
    SileroVadModel::State a = model.make_state(), b = model.make_state();
    std::vector<float> one, two, both;
    model.infer(a, audio.data(), 1, one);
    model.infer(a, audio.data() + 512, 1, two);
    model.infer(b, audio.data(), 2, both);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NEAR(one[0], both[0], 1e-6);
    EXPECT_NEAR(two[0], both[1], 1e-6);

    model.release_slot(b.slot);
    SileroVadModel::State dirty = model.make_state();
    ASSERT_TRUE(dirty.needs_reset);
    b.model = nullptr;  // its slot now belongs to `dirty`
    for (const float* data : {static_cast<const float*>(nullptr), audio.data()}) {
        try {
            model.infer(dirty, data, 0, one);
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "SileroVadModel::infer: empty window batch");
        }
        EXPECT_TRUE(dirty.needs_reset);
    }
    SileroVadModel::State empty;
    EXPECT_THROW(model.infer(empty, audio.data(), 1, one), std::invalid_argument);
    EXPECT_THROW(model.reset_state(empty), std::invalid_argument);
}

TEST(SileroVadModel, TwoStreamsBatchTogetherAndEachEqualsItsResultAlone) {
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    const std::vector<float> audio[2] = {windows(2, 21), windows(2, 22)};
    std::vector<float> alone[2];
    {
        SileroVadModel single(manager, kVad, slots(2));
        for (int s = 0; s < 2; ++s) {
            SileroVadModel::State st = single.make_state();
            single.infer(st, audio[s].data(), 2, alone[s]);
        }
    }
    SileroVadModel model(manager, kVad, slots(2, true, 8));
    std::vector<float> got[2];
    std::barrier start(2);
    std::vector<std::thread> threads;
    for (int s = 0; s < 2; ++s) {
        threads.emplace_back([&, s] {
            korvel::asr::set_batch_cohort_target(2);
            SileroVadModel::State st = model.make_state();
            start.arrive_and_wait();
            model.infer(st, audio[s].data(), 2, got[s]);
        });
    }
    for (auto& t : threads) t.join();
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(got[s].size(), 2u);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(got[s][size_t(i)], alone[s][size_t(i)], 1e-5);
    }
    const korvel::asr::BatchMetrics m = model.batch_metrics();
    EXPECT_EQ(m.batches, 1u);
    EXPECT_EQ(m.items, 2u);
    EXPECT_EQ(m.max_batch_size, 2u);
}

}  // namespace
