// The graph front end, built on a CPU-only manager through its internal option, against the CPU path.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "MelTestSupport.h"
#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/session.h"

using korvel::asr::BatchingConfig;
using korvel::asr::MelSpecConfig;
using korvel::asr::MelSpectrogramExtractor;

namespace {

ggml_runtime::BackendManager& manager() {
    static ggml_runtime::BackendManager& m = []() -> ggml_runtime::BackendManager& {
        ggml_log_callback previous;
        void* data;
        ggml_log_get(&previous, &data);
        ggml_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        static ggml_runtime::BackendManager created(ggml_runtime::Params{false, 0, ""});
        ggml_log_set(previous, data);
        return created;
    }();
    return m;
}

BatchingConfig batching(int max_batch, int max_wait_us) {
    BatchingConfig b;
    b.enabled = true;
    b.max_batch = max_batch;
    b.max_wait_us = max_wait_us;
    b.queue_capacity = 64;
    return b;
}

void expect_same_frames(const std::vector<float>& graph, const std::vector<float>& cpu, int frames,
                        int n_mels) {
    for (int t = 0; t < frames; ++t)
        for (int m = 0; m < n_mels; ++m) {
            const float a = graph[t * n_mels + m], b = cpu[t * n_mels + m];
            ASSERT_NEAR(a, b, 2e-3 + 2e-3 * std::fabs(b)) << "frame " << t << " band " << m;
        }
}

}  // namespace

TEST(GraphFrontend, PublicConstructionOnACpuManagerStaysOnTheCpu) {
    MelSpectrogramExtractor fe(korvel_test::standard_config(), &manager(), {});
    EXPECT_EQ(fe.gpu_session(), nullptr);
    EXPECT_EQ(fe.batch_metrics().batches, 0u);
}

TEST(GraphFrontend, MatchesTheCpuPathCentredAndUncentred) {
    for (int n_mels : {80, 128}) {
        const MelSpecConfig c = korvel_test::standard_config(n_mels);
        MelSpectrogramExtractor cpu(c, nullptr, {});
        MelSpectrogramExtractor graph(c, &manager(), {}, MelSpectrogramExtractor::ForceGraphPath{});
        ASSERT_NE(graph.gpu_session(), nullptr);
        const auto x = korvel_test::test_signal(16000, 21);
        for (bool center : {true, false}) {
            std::vector<float> a, b;
            int fa = 0, fb = 0;
            graph.compute(x.data(), x.size(), a, fa, center, false);
            cpu.compute(x.data(), x.size(), b, fb, center, false);
            EXPECT_EQ(fa, fb) << "16000 samples: the trailing zero adds no frame";
            expect_same_frames(a, b, std::min(fa, fb), n_mels);
        }
    }
}

TEST(GraphFrontend, OneTrailingZeroMayAddAFrameBeyondTheValidCount) {
    MelSpecConfig c = korvel_test::standard_config();
    c.mask_invalid_frames = true;
    MelSpectrogramExtractor cpu(c, nullptr, {});
    MelSpectrogramExtractor graph(c, &manager(), {}, MelSpectrogramExtractor::ForceGraphPath{});
    const auto x = korvel_test::test_signal(15999, 22);
    std::vector<float> a, b;
    int fa = 0, fb = 0;
    graph.compute(x.data(), x.size(), a, fa, true, false);
    cpu.compute(x.data(), x.size(), b, fb, true, false);
    EXPECT_EQ(fa, 101);
    EXPECT_EQ(fb, 100);
    expect_same_frames(a, b, 99, 80);
    for (int t = 99; t < fa; ++t)
        for (int m = 0; m < 80; ++m)
            EXPECT_EQ(a[t * 80 + m], 0.0f) << "frames beyond the valid 99 are masked";
}

TEST(GraphFrontend, NormalisedOutputsAgree) {
    MelSpecConfig c = korvel_test::standard_config();
    c.normalize = true;
    MelSpectrogramExtractor cpu(c, nullptr, {});
    MelSpectrogramExtractor graph(c, &manager(), {}, MelSpectrogramExtractor::ForceGraphPath{});
    const auto x = korvel_test::test_signal(8000, 23);
    std::vector<float> a, b;
    int fa = 0, fb = 0;
    graph.compute(x.data(), x.size(), a, fa, true, true);
    cpu.compute(x.data(), x.size(), b, fb, true, true);
    ASSERT_EQ(fa, fb);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 5e-3) << i;
}

TEST(GraphFrontend, ShortUncentredRequestGivesNoFrames) {
    MelSpectrogramExtractor graph(korvel_test::standard_config(), &manager(), {},
                                  MelSpectrogramExtractor::ForceGraphPath{});
    const auto x = korvel_test::test_signal(100, 24);
    std::vector<float> out{1.0f};
    int frames = -1;
    graph.compute(x.data(), x.size(), out, frames, false, false);
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(out.empty());
    graph.compute(x.data(), 0, out, frames, true, false);
    EXPECT_EQ(frames, 1) << "an empty request takes the CPU path";
}

TEST(GraphFrontend, NewFilterbankReachesTheGraph) {
    const MelSpecConfig c = korvel_test::standard_config(2);
    MelSpectrogramExtractor graph(c, &manager(), {}, MelSpectrogramExtractor::ForceGraphPath{});
    const auto x = korvel_test::test_signal(1600, 25);
    std::vector<float> before, after;
    int frames = 0;
    graph.compute(x.data(), x.size(), before, frames, true, false);
    std::vector<float> basis(2 * 257, 0.0f);
    basis[10] = 1.0f;        // band 0 = bin 10
    basis[257 + 40] = 1.0f;  // band 1 = bin 40
    graph.set_mel_basis(basis.data(), 2, 257);
    graph.compute(x.data(), x.size(), after, frames, true, false);
    MelSpectrogramExtractor cpu(c, nullptr, {});
    cpu.set_mel_basis(basis.data(), 2, 257);
    std::vector<float> expected;
    int fe = 0;
    cpu.compute(x.data(), x.size(), expected, fe, true, false);
    EXPECT_NE(before, after);
    expect_same_frames(after, expected, fe, 2);
}

TEST(GraphFrontend, ConcurrentStreamsOfOneShapeShareAGraphRun) {
    // A minute of wait: only the cohort target of 2 can cut this batch.
    const MelSpecConfig c = korvel_test::standard_config();
    MelSpectrogramExtractor graph(c, &manager(), batching(4, 60'000'000),
                                  MelSpectrogramExtractor::ForceGraphPath{});
    MelSpectrogramExtractor cpu(c, nullptr, {});
    const auto x1 = korvel_test::test_signal(1600, 26), x2 = korvel_test::test_signal(1600, 27);
    std::vector<float> a1, a2;
    int f1 = 0, f2 = 0;
    auto stream = [&](const std::vector<float>& x, std::vector<float>& out, int& frames) {
        korvel::asr::set_batch_cohort_target(2);
        graph.compute(x.data(), x.size(), out, frames, true, false);
    };
    std::thread t1(stream, std::cref(x1), std::ref(a1), std::ref(f1));
    std::thread t2(stream, std::cref(x2), std::ref(a2), std::ref(f2));
    t1.join();
    t2.join();
    const korvel::asr::BatchMetrics m = graph.batch_metrics();
    EXPECT_EQ(m.batches, 1u);
    EXPECT_EQ(m.max_batch_size, 2u);
    EXPECT_EQ(m.target_batches, 1u);
    std::vector<float> b1, b2;
    int g1 = 0, g2 = 0;
    cpu.compute(x1.data(), x1.size(), b1, g1, true, false);
    cpu.compute(x2.data(), x2.size(), b2, g2, true, false);
    ASSERT_EQ(f1, g1);
    expect_same_frames(a1, b1, g1, 80);
    expect_same_frames(a2, b2, g2, 80);
}

TEST(GraphFrontend, DifferentLengthsAreNeverBatchedTogether) {
    MelSpectrogramExtractor graph(korvel_test::standard_config(), &manager(), batching(4, 0),
                                  MelSpectrogramExtractor::ForceGraphPath{});
    const auto shorter = korvel_test::test_signal(1600, 28), longer = korvel_test::test_signal(3200, 29);
    auto stream = [&](const std::vector<float>* x) {
        korvel::asr::set_batch_cohort_target(2);
        std::vector<float> out;
        int frames = 0;
        graph.compute(x->data(), x->size(), out, frames, true, false);
    };
    std::thread t1(stream, &shorter);
    std::thread t2(stream, &longer);
    t1.join();
    t2.join();
    EXPECT_EQ(graph.batch_metrics().batches, 2u);
    EXPECT_EQ(graph.batch_metrics().max_batch_size, 1u);
    EXPECT_GE(graph.gpu_session()->graph_cache_capacity, 16u);
}
