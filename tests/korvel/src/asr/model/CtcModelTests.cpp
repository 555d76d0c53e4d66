// ctest-label: asr
// The CTC model: output shapes, the greedy device path against the log-probability path, batching of
// same-shape requests, and the empty input.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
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

BatchingConfig batching_of_two() {
    BatchingConfig b;
    b.enabled = true;
    b.max_batch = 2;
    b.max_wait_us = 200000;
    b.queue_capacity = 8;
    return b;
}

// Two callers that both announce a cohort of two, released together.
template <typename Fn>
void two_callers(Fn&& fn) {
    std::barrier start(2);
    auto body = [&](int i) {
        korvel::asr::set_batch_cohort_target(2);
        start.arrive_and_wait();
        fn(i);
    };
    std::thread a(body, 0), b(body, 1);
    a.join();
    b.join();
}

TEST(CtcModel, SameShapeGreedyCallsRunAsOneBatchWithTheirOwnResults) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = load_ctc(backend, batching_of_two());
    auto& ctc = dynamic_cast<CtcModel&>(*model);
    const int bins = model->encoder_config().feat_in, frames = 300;
    const std::vector<float> mel[2] = {mel_frames(frames, bins, 3), mel_frames(frames, bins, 4)};
    std::vector<int> ids[2];
    std::vector<float> probs[2];
    int out[2] = {0, 0};
    two_callers(
        [&](int i) { ctc.infer_ctc_greedy_from_mel(mel[i].data(), frames, ids[i], probs[i], out[i]); });
    EXPECT_EQ(ctc.batch_metrics().batches, 1u);
    EXPECT_EQ(ctc.batch_metrics().max_batch_size, 2u);

    // Each caller got what it would have got alone.
    korvel::asr::set_batch_cohort_target(1);
    for (int i = 0; i < 2; ++i) {
        std::vector<int> alone_ids;
        std::vector<float> alone_probs;
        int alone = 0;
        ctc.infer_ctc_greedy_from_mel(mel[i].data(), frames, alone_ids, alone_probs, alone);
        EXPECT_EQ(out[i], alone);
        EXPECT_EQ(ids[i], alone_ids);
        for (size_t f = 0; f < alone_probs.size(); ++f) EXPECT_NEAR(probs[i][f], alone_probs[f], 1e-5);
    }
    korvel::asr::set_batch_cohort_target(0);
}

TEST(CtcModel, DifferentFrameCountsOrOutputKindsNeverShareABatch) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = load_ctc(backend, batching_of_two());
    auto& ctc = dynamic_cast<CtcModel&>(*model);
    const int bins = model->encoder_config().feat_in;
    const std::vector<float> mel = mel_frames(301, bins, 5);
    two_callers([&](int i) {
        std::vector<int> ids;
        std::vector<float> probs;
        int frames = 0;
        ctc.infer_ctc_greedy_from_mel(mel.data(), i == 0 ? 300 : 301, ids, probs, frames);
    });
    two_callers([&](int i) {
        std::vector<int> ids;
        std::vector<float> probs, logp;
        int frames = 0, classes = 0;
        if (i == 0) {
            ctc.infer_ctc_greedy_from_mel(mel.data(), 300, ids, probs, frames);
        } else {
            ctc.infer_ctc_from_mel(mel.data(), 300, logp, frames, classes);
        }
    });
    EXPECT_EQ(ctc.batch_metrics().batches, 4u);
    EXPECT_EQ(ctc.batch_metrics().max_batch_size, 1u);
}

}  // namespace
}  // namespace korvel_test
