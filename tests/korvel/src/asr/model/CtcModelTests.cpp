// ctest-label: asr
// The CTC model: output shapes, the greedy device path against the log-probability path, batching of
// same- and near-shape requests, and the empty input.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "ModelFiles.h"
#include "asr/encoder/subsampling.h"
#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"

namespace korvel_test {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::BatchingConfig;
using korvel::asr::CtcModel;

std::vector<float> mel_frames(int frames, int bins, int seed) {
    std::vector<float> m(size_t(frames) * bins);
    for (size_t i = 0; i < m.size(); ++i) m[i] = std::sin(0.37f * float(i) + float(seed));
    return m;
}

std::unique_ptr<AsrModel> load_ctc(ggml_runtime::BackendManager& backend,
                                   const BatchingConfig& batching = {}) {
    return AsrModel::load(backend, kGeneratedModels + "/ctc.gguf", batching);
}

TEST(CtcModel, LogProbabilitiesHaveOneRowPerEncoderFrameOverAllClasses) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = load_ctc(backend);
    auto& ctc = dynamic_cast<CtcModel&>(*model);
    const int bins = model->encoder_config().feat_in, frames = 120;
    std::vector<float> logp;
    int out_frames = 0, classes = 0;
    ctc.infer_ctc_from_mel(mel_frames(frames, bins, 1).data(), frames, logp, out_frames, classes);
    EXPECT_EQ(out_frames, korvel::asr::SubSampling::output_frames(model->encoder_config(), frames));
    EXPECT_EQ(classes, ctc.ctc_config().num_classes + 1);
    ASSERT_EQ(logp.size(), size_t(out_frames) * classes);
    for (int f = 0; f < out_frames; ++f) {
        double sum = 0;
        for (int c = 0; c < classes; ++c) sum += std::exp(double(logp[size_t(f) * classes + c]));
        EXPECT_NEAR(sum, 1.0, 1e-4) << "frame " << f;
    }
}

TEST(CtcModel, GreedyDevicePathEqualsArgmaxAndExpOfTheLogProbabilities) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = load_ctc(backend);
    auto& ctc = dynamic_cast<CtcModel&>(*model);
    const int bins = model->encoder_config().feat_in, frames = 200;
    const std::vector<float> mel = mel_frames(frames, bins, 2);
    std::vector<float> logp, probs;
    std::vector<int> ids;
    int f1 = 0, classes = 0, f2 = 0;
    ctc.infer_ctc_from_mel(mel.data(), frames, logp, f1, classes);
    ctc.infer_ctc_greedy_from_mel(mel.data(), frames, ids, probs, f2);
    ASSERT_EQ(f1, f2);
    ASSERT_EQ(ids.size(), size_t(f1));
    for (int f = 0; f < f1; ++f) {
        const float* row = &logp[size_t(f) * classes];
        int best = 0;
        for (int c = 1; c < classes; ++c)
            if (row[c] > row[best]) best = c;
        EXPECT_EQ(ids[f], best) << "frame " << f;
        EXPECT_NEAR(probs[f], std::exp(row[best]), 1e-5) << "frame " << f;
    }
}

TEST(CtcModel, SamplesGoThroughTheOfflineFrontEndOnBothPaths) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = load_ctc(backend);
    auto& ctc = dynamic_cast<CtcModel&>(*model);
    std::vector<float> audio(16000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * float(i) / 16000.0f);
    std::vector<float> logp, probs;
    std::vector<int> ids;
    int frames = 0, classes = 0, greedy_frames = 0;
    ctc.infer_ctc(audio.data(), audio.size(), logp, frames, classes);
    ctc.infer_ctc_greedy(audio.data(), audio.size(), ids, probs, greedy_frames);
    // One second at a 10 ms hop is about 100 mel frames, 13 encoder frames after subsampling by 8.
    EXPECT_GE(frames, 12);
    EXPECT_LE(frames, 14);
    EXPECT_EQ(greedy_frames, frames);
    ASSERT_EQ(logp.size(), size_t(frames) * classes);
    for (int f = 0; f < frames; ++f) {
        const float* row = &logp[size_t(f) * classes];
        EXPECT_EQ(ids[f], int(std::max_element(row, row + classes) - row));
    }
}

TEST(CtcModel, EmptyInputRunsNothing) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = load_ctc(backend);
    auto& ctc = dynamic_cast<CtcModel&>(*model);
    std::vector<float> logp{1.0f}, probs{1.0f};
    std::vector<int> ids{1};
    int frames = 7, classes = 7;
    ctc.infer_ctc_from_mel(nullptr, 0, logp, frames, classes);
    EXPECT_TRUE(logp.empty());
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(classes, 0);
    ctc.infer_ctc_greedy_from_mel(nullptr, 0, ids, probs, frames);
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(probs.empty());
    EXPECT_EQ(ctc.batch_metrics().batches, 0u);
}

// A batch is cut as soon as its cohort is in; the wait only bounds one that never fills.
BatchingConfig batching_of(int n, int32_t wait_us) {
    BatchingConfig b;
    b.enabled = true;
    b.max_batch = n;
    b.max_wait_us = wait_us;
    b.queue_capacity = 4 * n;
    return b;
}

// n callers that all announce a cohort of n, released together.
template <typename Fn>
void callers(int n, Fn&& fn) {
    std::barrier start(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            korvel::asr::set_batch_cohort_target(n);
            start.arrive_and_wait();
            fn(i);
        });
    }
    for (auto& t : threads) t.join();
}

// One CTC run's outputs, whichever kind was asked for.
struct CtcOutput {
    std::vector<int> ids;
    std::vector<float> values;  // probabilities (greedy) or log-probabilities
    int frames = 0;
    int classes = 0;
};

CtcOutput infer(CtcModel& ctc, bool greedy, const std::vector<float>& mel, int frames) {
    CtcOutput o;
    if (greedy) {
        ctc.infer_ctc_greedy_from_mel(mel.data(), frames, o.ids, o.values, o.frames);
    } else {
        ctc.infer_ctc_from_mel(mel.data(), frames, o.values, o.frames, o.classes);
    }
    return o;
}

// Batches as large as the live streams' (16 windows in one graph) give every caller what it would have
// got alone, on both output kinds, also when the callers' frame counts differ a little and the shorter
// ones are padded to the longest (a live stream's windows alternate between two lengths, and a late one's
// is longer still; odd and even counts meet the subsampling's edges differently).
TEST(CtcModel, NearShapeCallsRunAsOneBatchWithTheirOwnResults) {
    struct Row {
        std::vector<int> frames;  // one per caller
        bool greedy;
    };
    const std::vector<int> same(16, 300), alternating{349, 353, 349, 353, 349, 353, 349, 353,
                                                      349, 353, 349, 353, 349, 353, 351, 355};
    for (const Row& r : {Row{{300, 300}, true}, Row{{300, 300, 300, 300, 300}, false}, Row{same, true},
                         Row{same, false}, Row{alternating, true}, Row{alternating, false},
                         Row{{297, 300, 301, 303, 310}, false}, Row{{290, 280, 283}, true}}) {
        const int n = int(r.frames.size());
        SCOPED_TRACE(testing::Message() << n << " callers from " << r.frames.front() << " frames, "
                                        << (r.greedy ? "greedy" : "log-probabilities"));
        ggml_runtime::BackendManager backend(ggml_runtime::Params{});
        auto model = load_ctc(backend, batching_of(n, 2000000));
        auto& ctc = dynamic_cast<CtcModel&>(*model);
        const int bins = model->encoder_config().feat_in;
        std::vector<std::vector<float>> mel;
        for (int i = 0; i < n; ++i) mel.push_back(mel_frames(r.frames[size_t(i)], bins, 3 + i));
        std::vector<CtcOutput> batched(r.frames.size());
        callers(n, [&](int i) { batched[size_t(i)] = infer(ctc, r.greedy, mel[size_t(i)], r.frames[size_t(i)]); });
        EXPECT_EQ(ctc.batch_metrics().batches, 1u);
        EXPECT_EQ(ctc.batch_metrics().max_batch_size, uint64_t(n));

        korvel::asr::set_batch_cohort_target(1);
        for (int i = 0; i < n; ++i) {
            const CtcOutput alone = infer(ctc, r.greedy, mel[size_t(i)], r.frames[size_t(i)]);
            const CtcOutput& got = batched[size_t(i)];
            ASSERT_EQ(got.frames, alone.frames) << "caller " << i;
            EXPECT_EQ(got.frames, korvel::asr::SubSampling::output_frames(model->encoder_config(), r.frames[size_t(i)]));
            EXPECT_EQ(got.classes, alone.classes) << "caller " << i;
            EXPECT_EQ(got.ids, alone.ids) << "caller " << i;
            ASSERT_EQ(got.values.size(), alone.values.size()) << "caller " << i;
            for (size_t f = 0; f < alone.values.size(); ++f)
                ASSERT_NEAR(got.values[f], alone.values[f], 1e-5) << "caller " << i << " value " << f;
        }
        korvel::asr::set_batch_cohort_target(0);
    }
}

// A stream that fell behind looks alone to its cohort; with a batch forming it joins that batch instead
// of running by itself beside it.
TEST(CtcModel, ACallerAloneJoinsTheBatchThatIsForming) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = load_ctc(backend, batching_of(4, 5000000));
    auto& ctc = dynamic_cast<CtcModel&>(*model);
    const int bins = model->encoder_config().feat_in, frames = 300;
    const std::vector<float> mel[2] = {mel_frames(frames, bins, 8), mel_frames(frames, bins, 9)};
    CtcOutput waiting;
    std::thread first([&] {
        korvel::asr::set_batch_cohort_target(2);
        waiting = infer(ctc, true, mel[0], frames);
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ctc.queued_requests() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    ASSERT_EQ(ctc.queued_requests(), 1u);
    korvel::asr::set_batch_cohort_target(1);
    const CtcOutput late = infer(ctc, true, mel[1], frames);
    first.join();
    EXPECT_EQ(ctc.batch_metrics().batches, 1u);
    EXPECT_EQ(ctc.batch_metrics().max_batch_size, 2u);

    // Idle again: alone runs at once, and each got its own result.
    const CtcOutput alone[2] = {infer(ctc, true, mel[0], frames), infer(ctc, true, mel[1], frames)};
    korvel::asr::set_batch_cohort_target(0);
    EXPECT_EQ(ctc.batch_metrics().batches, 3u);
    EXPECT_EQ(waiting.ids, alone[0].ids);
    EXPECT_EQ(late.ids, alone[1].ids);
}

// Padding is bounded: counts that differ by more than a sixteenth of the longer one run apart, as do
// the two output kinds at any count.
TEST(CtcModel, DistantFrameCountsOrOutputKindsNeverShareABatch) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = load_ctc(backend, batching_of(2, 200000));
    auto& ctc = dynamic_cast<CtcModel&>(*model);
    const int bins = model->encoder_config().feat_in;
    const std::vector<float> mel = mel_frames(400, bins, 5);
    callers(2, [&](int i) {
        std::vector<int> ids;
        std::vector<float> probs;
        int frames = 0;
        ctc.infer_ctc_greedy_from_mel(mel.data(), i == 0 ? 300 : 400, ids, probs, frames);
    });
    callers(2, [&](int i) {
        std::vector<int> ids;
        std::vector<float> probs, logp;
        int frames = 0, classes = 0;
        if (i == 0) {
            ctc.infer_ctc_greedy_from_mel(mel.data(), 300, ids, probs, frames);
        } else {
            ctc.infer_ctc_from_mel(mel.data(), 301, logp, frames, classes);
        }
    });
    EXPECT_EQ(ctc.batch_metrics().batches, 4u);
    EXPECT_EQ(ctc.batch_metrics().max_batch_size, 1u);
}

}  // namespace
}  // namespace korvel_test
