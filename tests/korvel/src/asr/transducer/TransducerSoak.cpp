// Concurrent cache-aware RNN-T and TDT streams, each on its own thread, fed random pieces of audio with
// forced utterance ends, under several batching settings: every stream's tokens must equal its run with
// batching off. Built with ThreadSanitizer by the tsan preset (scripts/test runs it there), and as an
// ordinary test in every build. KORVEL_SOAK_STREAMS and KORVEL_SOAK_CHUNKS override the size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "ModelFiles.h"
#include "TransducerModel.h"
#include "asr/model/asr_model.h"
#include "asr/model/rnnt_model.h"
#include "asr/recognizer/cache_stream_runner.h"

namespace korvel_test {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::BatchingConfig;
using korvel::asr::RnntModel;

#if defined(__SANITIZE_THREAD__)
constexpr bool kTsan = true;
#else
constexpr bool kTsan = false;
#endif

int env_int(const char* name, int def) {
    const char* v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : def;
}

// ThreadSanitizer slows the graphs by two orders of magnitude (4 + 4 streams of 4 chunks took 19 minutes
// on a loaded machine); the full size (16 + 16 streams of 200 chunks) does not finish in minutes, so
// both builds run a smaller soak unless asked. Races need the concurrency more than the length.
const int kStreams = env_int("KORVEL_SOAK_STREAMS", kTsan ? 4 : 16);
const int kChunks = env_int("KORVEL_SOAK_CHUNKS", kTsan ? 2 : 10);
constexpr size_t kChunkSamples = 112 * 160;

struct Plan {
    std::vector<float> audio;
    std::vector<size_t> pieces;
    std::set<size_t> resets;  // piece indices after which the utterance is ended
};

Plan make_plan(int seed) {
    std::mt19937 rng(uint32_t(seed) * 2654435761u + 17u);
    Plan p;
    p.audio.resize(size_t(kChunks) * kChunkSamples + 4000);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (size_t i = 0; i < p.audio.size(); ++i) p.audio[i] = 0.4f * std::sin(0.002f * float(i) * float(1 + seed % 7)) + noise(rng);
    size_t at = 0;
    while (at < p.audio.size()) {
        const size_t n = std::min<size_t>(400 + rng() % 6000, p.audio.size() - at);
        p.pieces.push_back(n);
        at += n;
        if (rng() % 9 == 0) p.resets.insert(p.pieces.size() - 1);
    }
    return p;
}

std::vector<int> run(RnntModel& m, const Plan& p, int target) {
    korvel::asr::set_batch_cohort_target(target);
    korvel::asr::RecognizerConfig cfg;
    cfg.rnnt_right_context = -1;
    korvel::asr::CacheStreamRunner r(&m, cfg, nullptr);
    std::vector<int> tokens;
    size_t at = 0;
    for (size_t i = 0; i < p.pieces.size(); ++i) {
        r.feed_audio(p.audio.data() + at, p.pieces[i]);
        at += p.pieces[i];
        if (p.resets.count(i)) r.force_eou();
        const auto u = r.step();
        tokens.insert(tokens.end(), u.tokens.begin(), u.tokens.end());
        tokens.push_back(u.is_final ? -2 : -1);  // the step boundaries and endpoints are part of the result
    }
    const auto f = r.finalize();
    tokens.insert(tokens.end(), f.tokens.begin(), f.tokens.end());
    korvel::asr::set_batch_cohort_target(0);
    return tokens;
}

TEST(TransducerSoak, ConcurrentCacheAwareStreamsEqualTheirUnbatchedRuns) {
    ModelDir dir;
    const std::string files[2] = {kGeneratedModels + "/rnnt-cache.gguf",
                                  dir.transducer_model("tdt-cache.gguf", {0, 1, 2, 3, 4}, true)};
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    std::vector<Plan> plans;
    for (int i = 0; i < 2 * kStreams; ++i) plans.push_back(make_plan(i));
    std::vector<std::vector<int>> want(plans.size());
    for (int k = 0; k < 2; ++k) {
        BatchingConfig off;
        off.stream_slots = kStreams;
        auto alone = load_rnnt(backend, files[k], off);
        for (int i = 0; i < kStreams; ++i) want[size_t(k * kStreams + i)] = run(*alone, plans[size_t(k * kStreams + i)], 1);
    }
    struct Setting {
        int max_batch, wait_us;
    };
    std::vector<Setting> settings{{4, 0}, {16, 2000}};
    if (!kTsan) settings = {{4, 0}, {4, 2000}, {16, 0}, {16, 2000}};
    for (const Setting& s : settings) {
        BatchingConfig b;
        b.enabled = true;
        b.max_batch = s.max_batch;
        b.max_wait_us = s.wait_us;
        b.queue_capacity = 4 * kStreams;
        b.stream_slots = kStreams;
        std::unique_ptr<RnntModel> models[2] = {load_rnnt(backend, files[0], b), load_rnnt(backend, files[1], b)};
        std::vector<std::vector<int>> got(plans.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < plans.size(); ++i) {
            threads.emplace_back([&, i] { got[i] = run(*models[i / size_t(kStreams)], plans[i], kStreams); });
        }
        for (auto& t : threads) t.join();
        for (size_t i = 0; i < plans.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "stream " << i << " max batch " << s.max_batch << " wait " << s.wait_us;
        EXPECT_GT(models[0]->encoder_batch_metrics().max_batch_size, 1u);
    }
}

}  // namespace
}  // namespace korvel_test
