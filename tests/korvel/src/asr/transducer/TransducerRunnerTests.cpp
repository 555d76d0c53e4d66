// ctest-label: asr
// The offline runner on transducer models and the cache-aware stream runner: chunk timing, the
// attention mask while the cache fills, forced endpoints and the stream clock, the finalized state,
// and concurrent runners against each runner alone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "ModelFiles.h"
#include "TransducerModel.h"
#include "asr/decoding/sentencepiece_text.h"
#include "asr/model/asr_model.h"
#include "asr/model/rnnt_model.h"
#include "asr/recognizer/cache_stream_runner.h"
#include "asr/recognizer/offline_runner.h"

namespace korvel_test {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::BatchingConfig;
using korvel::asr::CacheStreamRunner;
using korvel::asr::OfflineRunner;
using korvel::asr::RecognizerConfig;
using korvel::asr::RnntModel;

constexpr int kHop = 160, kHalfFft = 256;

std::unique_ptr<RnntModel> load(ggml_runtime::BackendManager& backend, const std::string& file, const BatchingConfig& b) {
    return load_rnnt(backend, kGeneratedModels + "/" + file, b);
}

std::vector<float> audio(size_t n, int seed) {
    std::vector<float> a(n);
    uint32_t x = 2463534242u + uint32_t(seed) * 7919u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        a[i] = 0.3f * std::sin(0.01f * float(i) * float(1 + seed % 5)) + 0.2f * (float(x % 2001) / 1000.0f - 1.0f);
    }
    return a;
}

// Samples after which exactly `frames` centred mel frames exist.
size_t samples_for(int frames) { return size_t(frames - 1) * kHop + kHalfFft; }

RecognizerConfig streaming_config() {
    RecognizerConfig c;
    c.rnnt_right_context = -1;  // the model's trained right context: 14-frame chunks
    return c;
}

struct Outcome {
    std::vector<int> tokens;
    std::string text;
    std::vector<std::pair<int64_t, int64_t>> words;
    bool operator==(const Outcome& o) const { return tokens == o.tokens && text == o.text && words == o.words; }
};

Outcome offline(RnntModel& m, const std::vector<float>& a) {
    RecognizerConfig cfg;
    OfflineRunner r(&m, cfg);
    korvel::asr::AsrRequestOptions options;
    options.enable_word_time_offsets = true;
    r.set_request_options(options);
    r.feed_audio(a.data(), a.size());
    const auto u = r.finalize();
    Outcome o{u.tokens, u.text, {}};
    for (const auto& w : u.words) o.words.emplace_back(w.start_frame, w.end_frame);
    EXPECT_THROW(r.finalize(), std::runtime_error);
    return o;
}

TEST(TransducerOfflineRunner, DecodesWholeUtterancesOfRnntAndTdtModels) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    for (const std::string file : {"rnnt.gguf", "tdt.gguf", "rnnt-cache.gguf", "rnnt-prompt.gguf"}) {
        auto m = load(backend, file, {});
        const auto a = audio(16000, 1);
        const Outcome o = offline(*m, a);
        // The same frames through a decoder of the runner's kind, by hand.
        std::vector<float> enc;
        int frames = 0;
        m->infer_offline(a.data(), a.size(), enc, frames, -1);
        auto d = m->make_transducer_decoder({});
        const auto ids = d->step(enc.data(), m->rnnt_config().joint_dim, frames, 0);
        EXPECT_EQ(o.tokens, ids) << file;
        EXPECT_EQ(o.text, korvel::asr::detokenize_sentencepiece(ids, m->vocab())) << file;
        for (const auto& [start, end] : o.words) {
            EXPECT_LT(start, end);
            EXPECT_LE(end, frames + 4);
        }
    }
}

TEST(TransducerOfflineRunner, ConcurrentRunnersOnRnntAndTdtEqualEachAlone) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    BatchingConfig b;
    b.enabled = true;
    b.max_batch = 4;
    b.max_wait_us = 2000;
    b.queue_capacity = 64;
    b.stream_slots = 8;
    auto rnnt = load(backend, "rnnt.gguf", b), tdt = load(backend, "tdt.gguf", b);
    auto rnnt_alone = load(backend, "rnnt.gguf", {}), tdt_alone = load(backend, "tdt.gguf", {});
    const int n = 3;
    std::vector<Outcome> want(2 * n), got(2 * n);
    for (int i = 0; i < n; ++i) {
        want[size_t(i)] = offline(*rnnt_alone, audio(12000, i));
        want[size_t(n + i)] = offline(*tdt_alone, audio(12000, i));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 2 * n; ++i) {
        threads.emplace_back([&, i] {
            korvel::asr::set_batch_cohort_target(n);
            got[size_t(i)] = offline(i < n ? *rnnt : *tdt, audio(12000, i % n));
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(got[size_t(i)], want[size_t(i)]) << "runner " << i;
}

TEST(CacheStreamRunner, FirstChunkAfter121FramesWithItsZerosThenEvery112) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load(backend, "rnnt-cache.gguf", {});
    CacheStreamRunner r(m.get(), streaming_config(), nullptr);
    EXPECT_EQ(r.window_frames(), 121);
    EXPECT_EQ(r.shift_frames(), 112);
    const auto a = audio(samples_for(112 * 3) + 10, 3);
    size_t fed = 0;
    auto feed_to = [&](size_t n) {
        r.feed_audio(a.data() + fed, n - fed);
        fed = n;
        return r.step();
    };
    feed_to(samples_for(111));
    EXPECT_EQ(r.encoder_frames(), 0);
    feed_to(samples_for(112));
    EXPECT_EQ(r.encoder_frames(), 14);
    // No cache frame was real yet: all L positions masked.
    const int l = m->encoder_config().train_left_ctx;
    auto masked = [&] { return std::count(r.attention_mask().begin(), r.attention_mask().end(), -1000000000.0f); };
    EXPECT_EQ(masked(), l);
    feed_to(samples_for(223));
    EXPECT_EQ(r.encoder_frames(), 14);
    const auto u = feed_to(samples_for(224));
    EXPECT_EQ(r.encoder_frames(), 28);
    EXPECT_EQ(masked(), l - 14);
    EXPECT_FALSE(u.is_final);
    EXPECT_NEAR(u.end_time_s, double(samples_for(224)) / 16000.0, 1e-6);
}

TEST(CacheStreamRunner, AForcedEndpointFlushesAndTheStreamClockRunsOn) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load(backend, "rnnt-cache.gguf", {});
    RecognizerConfig cfg = streaming_config();
    CacheStreamRunner r(m.get(), cfg, nullptr);
    const auto a = audio(48000, 4);
    r.feed_audio(a.data(), 24000);
    r.step();
    const int64_t before = r.encoder_frames();
    ASSERT_GT(before, 0);
    r.force_eou();
    const auto end = r.step();
    EXPECT_TRUE(end.is_final);
    EXPECT_EQ(r.encoder_frames(), before);  // the zero padding does not advance the clock
    EXPECT_NEAR(end.end_time_s, 1.5, 1e-6);
    r.feed_audio(a.data() + 24000, 24000);
    const auto later = r.step();
    EXPECT_FALSE(later.is_final);
    EXPECT_GT(r.encoder_frames(), before);
    EXPECT_NEAR(later.end_time_s, 3.0, 1e-6);
    const auto fin = r.finalize();
    EXPECT_TRUE(fin.is_final);
    const auto after = r.step();
    EXPECT_FALSE(after.is_final);
    EXPECT_TRUE(after.text.empty());
    EXPECT_TRUE(after.tokens.empty());
    EXPECT_TRUE(r.finalize().is_final);  // a second finalize repeats the final result
    const auto stats = r.rnnt_decode_stats();
    EXPECT_GT(stats.frames_received, 0u);
}

Outcome stream(RnntModel& m, const std::vector<float>& a, int target) {
    korvel::asr::set_batch_cohort_target(target);
    CacheStreamRunner r(&m, streaming_config(), nullptr);
    korvel::asr::AsrRequestOptions options;
    options.enable_word_time_offsets = true;
    r.set_request_options(options);
    Outcome o;
    for (size_t at = 0; at < a.size(); at += 1600) {
        r.feed_audio(a.data() + at, std::min<size_t>(1600, a.size() - at));
        const auto u = r.step();
        o.tokens.insert(o.tokens.end(), u.tokens.begin(), u.tokens.end());
    }
    const auto f = r.finalize();
    o.tokens.insert(o.tokens.end(), f.tokens.begin(), f.tokens.end());
    o.text = f.text;
    for (const auto& w : f.words) o.words.emplace_back(w.start_frame, w.end_frame);
    return o;
}

TEST(CacheStreamRunner, ConcurrentRunnersWithACohortEqualEachRunnerAlone) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    const int n = 4;
    for (const std::string file : {"rnnt-cache.gguf", "rnnt-prompt.gguf"}) {
        BatchingConfig b;
        b.enabled = true;
        b.max_batch = n;
        b.max_wait_us = 2000000;
        b.queue_capacity = 64;
        b.stream_slots = n;
        auto together = load(backend, file, b);
        auto alone = load(backend, file, {});
        std::vector<Outcome> want(n), got(n);
        for (int i = 0; i < n; ++i) want[size_t(i)] = stream(*alone, audio(32000, 10 + i), 1);
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] { got[size_t(i)] = stream(*together, audio(32000, 10 + i), n); });
        for (auto& t : threads) t.join();
        for (int i = 0; i < n; ++i) EXPECT_EQ(got[size_t(i)], want[size_t(i)]) << file << " runner " << i;
        EXPECT_GT(together->encoder_batch_metrics().max_batch_size, 1u) << file;
    }
    korvel::asr::set_batch_cohort_target(0);
}

TEST(CacheStreamRunner, RefusesANullModel) {
    try {
        CacheStreamRunner r(nullptr, streaming_config(), nullptr);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CacheStreamRunner: null model");
    }
}

}  // namespace
}  // namespace korvel_test
