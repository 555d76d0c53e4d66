// ctest-label: asr
// The cache-aware streaming encoder through a transducer model: the slot arena, the right context,
// slot clearing, device output in shared batches, reused and batched slots against fresh and lone ones,
// and the geometry refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>
#include <vector>

#include "ModelFiles.h"
#include "TransducerModel.h"
#include "asr/encoder/cache_aware_encoder.h"
#include "asr/model/asr_model.h"
#include "asr/model/rnnt_model.h"

namespace korvel_test {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::BatchingConfig;
using korvel::asr::CacheAwareEncoder;
using korvel::asr::RnntModel;

BatchingConfig slots(int n, bool batching = false, int wait_us = 0) {
    BatchingConfig b;
    b.enabled = batching;
    b.max_batch = batching ? 8 : 1;
    b.max_wait_us = wait_us;
    b.queue_capacity = 64;
    b.stream_slots = n;
    return b;
}

std::string cache_file() { return kGeneratedModels + "/rnnt-cache.gguf"; }

// One chunk's input: W mel frames and an all-open mask of L + C values.
struct Chunk {
    std::vector<float> mel, mask;
    int frames = 0;
};

Chunk chunk(RnntModel& m, int index, int seed) {
    const int c = m.cache_chunk_frames(), s = m.encoder_config().subsampling_factor;
    Chunk k;
    k.frames = 9 + c * s;
    k.mel.resize(size_t(k.frames) * m.encoder_config().feat_in);
    for (size_t i = 0; i < k.mel.size(); ++i) k.mel[i] = std::sin(0.013f * float(i) + 0.7f * float(index) + float(seed));
    k.mask.assign(size_t(m.encoder_config().train_left_ctx + c), 0.0f);
    return k;
}

std::vector<float> encode(RnntModel& m, CacheAwareEncoder::State& st, const Chunk& k) {
    std::vector<float> out;
    int frames = 0;
    m.encode_cache_aware(st, k.mel.data(), k.frames, k.mask.data(), int(k.mask.size()), out, frames, -1, nullptr);
    EXPECT_EQ(frames, m.cache_chunk_frames());
    return out;
}

double max_diff(const std::vector<float>& a, const std::vector<float>& b) {
    double d = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, double(std::abs(a[i] - b[i])));
    return d;
}

TEST(CacheAwareEncoder, SlotArenaHandsOutClearedSlotsAndRefusesTheFifthStream) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load_rnnt(backend, cache_file(), slots(4));
    std::vector<CacheAwareEncoder::State> states;
    for (int i = 0; i < 4; ++i) states.push_back(m->make_cache_state());
    EXPECT_EQ(states[0].slot(), 0);
    EXPECT_TRUE(states[0].needs_reset());  // every slot starts needing a clear
    try {
        m->make_cache_state();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CacheAwareEncoder: state arena is full");
    }
    states[2] = CacheAwareEncoder::State();
    CacheAwareEncoder::State again = m->make_cache_state();
    EXPECT_EQ(again.slot(), 2);
    EXPECT_TRUE(again.needs_reset());
    CacheAwareEncoder::State moved = std::move(again);
    EXPECT_EQ(again.slot(), -1);
    for (CacheAwareEncoder::State* bad : {&again, new CacheAwareEncoder::State()}) {
        std::vector<float> out;
        int frames = 0;
        const Chunk k = chunk(*m, 0, 1);
        try {
            m->encode_cache_aware(*bad, k.mel.data(), k.frames, k.mask.data(), int(k.mask.size()), out, frames, -1, nullptr);
            FAIL() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid cache state");
        }
        if (bad != &again) delete bad;
    }
}

TEST(CacheAwareEncoder, RightContextIsFixedWhenTheSessionIsBuilt) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto plain = load_rnnt(backend, cache_file(), slots(1));
    EXPECT_EQ(plain->cache_chunk_frames(), 14);
    auto m = load_rnnt(backend, cache_file(), slots(1));
    EXPECT_THROW(m->set_cache_right_ctx(-1), std::invalid_argument);
    m->set_cache_right_ctx(5);
    EXPECT_EQ(m->cache_chunk_frames(), 6);
    EXPECT_NO_THROW(m->set_cache_right_ctx(5));
    try {
        m->set_cache_right_ctx(6);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "set_right_ctx with different R after Session built");
    }
    // L + R + 1 beyond the positional table is refused before any session exists, and again later.
    auto far = load_rnnt(backend, cache_file(), slots(1));
    far->set_cache_right_ctx(1000);
    for (int i = 0; i < 2; ++i) {
        try {
            far->cache_chunk_frames();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("exceeds the positional-encoding limit"));
        }
    }
    far->set_cache_right_ctx(13);  // still settable: nothing was built
    EXPECT_EQ(far->cache_chunk_frames(), 14);
}

TEST(CacheAwareEncoder, ZeroSlotsClearsRunsOfSlotsAndRefusesOutsideTheArena) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load_rnnt(backend, cache_file(), slots(6));
    std::vector<CacheAwareEncoder::State> states;
    for (int i = 0; i < 6; ++i) states.push_back(m->make_cache_state());
    for (auto& st : states) encode(*m, st, chunk(*m, 0, st.slot()));
    ggml_runtime::Session& session = *m->diagnostic_sessions().back().session;
    ASSERT_EQ(m->diagnostic_sessions().back().label, "cache-aware encoder");
    auto rows_zero = [&](const std::string& name, int plane) {
        ggml_tensor* t = session.weights->get_tensor_by_name(name).tensor;
        std::vector<float> v(size_t(ggml_nelements(t)));
        ggml_backend_tensor_get(t, v.data(), 0, ggml_nbytes(t));
        std::vector<bool> zero;
        for (int r = 0; r < t->ne[1]; ++r) {
            bool all = true;
            for (int64_t i = 0; i < t->ne[0]; ++i) all = all && v[size_t(plane * t->ne[1] * t->ne[0] + r * t->ne[0] + i)] == 0.0f;
            zero.push_back(all);
        }
        return zero;
    };
    // A reaching encoder wrote every slot's caches.
    EXPECT_EQ(rows_zero("encoder.cache.kv.0", 0), std::vector<bool>(6, false));
    m->reset_cache_state(states[1]);
    states[3].set_needs_reset(true);
    encode(*m, states[0], chunk(*m, 1, 0));
    const std::vector<bool> want{false, true, false, false, false, false};
    for (int plane = 0; plane < 2; ++plane) EXPECT_EQ(rows_zero("encoder.cache.kv.1", plane), want) << plane;
    EXPECT_EQ(rows_zero("encoder.cache.conv.0", 0), want);
    CacheAwareEncoder& enc = *m->cache_encoder();
    enc.zero_slots({3, 1, 2, 2});
    const std::vector<bool> runs{false, true, true, true, false, false};
    for (int plane = 0; plane < 2; ++plane) EXPECT_EQ(rows_zero("encoder.cache.kv.0", plane), runs) << plane;
    EXPECT_EQ(rows_zero("encoder.cache.conv.1", 0), runs);
    for (int bad : {-1, 6}) EXPECT_THROW(enc.zero_slot(bad), std::invalid_argument) << bad;
    EXPECT_THROW(enc.zero_slots({0, 9}), std::invalid_argument);
}

// Stream s of a cohort masks its first few cache positions, a different count for each stream, as
// streams whose caches hold different lengths of history do.
Chunk chunk_of_stream(RnntModel& m, int index, int s) {
    Chunk k = chunk(m, index, s);
    const size_t masked = size_t(s * 7) % (k.mask.size() - size_t(m.cache_chunk_frames()));
    std::fill(k.mask.begin(), k.mask.begin() + long(masked), -1e9f);
    return k;
}

TEST(CacheAwareEncoder, AReusedSlotEqualsAFreshOneAndBatchedStreamsEqualEachAlone) {
    // Cohorts of 1, 3, 8 and 17: 17 runs as a padded batch of 20 (with scratch rows past the streams).
    for (const int n : {1, 3, 8, 17}) {
        SCOPED_TRACE(n);
        ggml_runtime::BackendManager backend(ggml_runtime::Params{});
        auto alone = load_rnnt(backend, cache_file(), slots(n + 1));
        auto want = std::vector<std::vector<float>>(size_t(n));
        for (int s = 0; s < n; ++s) {
            CacheAwareEncoder::State st = alone->make_cache_state();
            for (int c = 0; c < 3; ++c) {
                auto out = encode(*alone, st, chunk_of_stream(*alone, c, s));
                want[size_t(s)].insert(want[size_t(s)].end(), out.begin(), out.end());
            }
        }  // each state freed: the next stream reuses slot 0 with stale caches, cleared on its first chunk

        // n streams on n threads with a cohort target of n: one batch per chunk index.
        BatchingConfig b = slots(n + 1, true, 600000000);
        b.max_batch = 32;
        auto batched = load_rnnt(backend, cache_file(), b);
        {
            korvel::asr::set_batch_cohort_target(1);
            CacheAwareEncoder::State dirty = batched->make_cache_state();
            encode(*batched, dirty, chunk(*batched, 7, 9));
        }
        auto got = std::vector<std::vector<float>>(size_t(n));
        std::vector<std::thread> threads;
        for (int s = 0; s < n; ++s) {
            threads.emplace_back([&, s] {
                korvel::asr::set_batch_cohort_target(n);
                CacheAwareEncoder::State st = batched->make_cache_state();
                for (int c = 0; c < 3; ++c) {
                    auto out = encode(*batched, st, chunk_of_stream(*batched, c, s));
                    got[size_t(s)].insert(got[size_t(s)].end(), out.begin(), out.end());
                }
            });
        }
        for (auto& t : threads) t.join();
        for (int s = 0; s < n; ++s) EXPECT_LT(max_diff(got[size_t(s)], want[size_t(s)]), 1e-4) << "stream " << s;
        const auto metrics = batched->encoder_batch_metrics();
        EXPECT_EQ(metrics.max_batch_size, uint64_t(n));
        EXPECT_EQ(metrics.batches, 4u);  // the dirty chunk alone, then three batches of n
    }
    korvel::asr::set_batch_cohort_target(0);
}

TEST(CacheAwareEncoder, DeviceOutputStaysOnTheDeviceOnlyForAChunkAlone) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load_rnnt(backend, cache_file(), slots(4, true, 600000000));
    auto run = [&](int seed, int target) {
        korvel::asr::set_batch_cohort_target(target);
        CacheAwareEncoder::State st = m->make_cache_state();
        const Chunk k = chunk(*m, 0, seed);
        std::vector<float> out;
        int frames = 0;
        ggml_runtime::DeviceTensor dev;
        m->encode_cache_aware(st, k.mel.data(), k.frames, k.mask.data(), int(k.mask.size()), out, frames, -1, &dev);
        return std::make_pair(out.size(), dev.valid());
    };
    const auto lone = run(1, 1);
    EXPECT_EQ(lone.first, 0u);
    EXPECT_TRUE(lone.second);
    auto a = std::async(std::launch::async, run, 2, 2);
    auto b = std::async(std::launch::async, run, 3, 2);
    for (auto r : {a.get(), b.get()}) {
        EXPECT_EQ(r.first, size_t(m->cache_chunk_frames()) * m->rnnt_config().joint_dim);
        EXPECT_FALSE(r.second);
    }
    korvel::asr::set_batch_cohort_target(0);
}

TEST(CacheAwareEncoder, ACacheCapableFileWithSymmetricWeightsFailsOnItsProjectionSize) {
    ModelDir dir;
    const std::string path = dir.transducer_model("symmetric.gguf", {}, false, {}, [](auto& r, auto&) {
        r.encoder.cache_supported = true;  // but weights for a symmetric context
    });
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    try {
        AsrModel::load(backend, path, {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("invalid model geometry: encoder.pre_encode.out.weight="));
    }
}

}  // namespace
}  // namespace korvel_test
