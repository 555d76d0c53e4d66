// ctest-label: asr
// The CTC head against a reference softmax, and its device greedy path against the log-probability path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EncoderHarness.h"
#include "asr/decoding/ctc_head_module.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel_test {
namespace {

using ggml_runtime::TensorBag;

TEST(CtcHeadModule, LogProbabilitiesAndDeviceGreedyAgreeWithReference) {
    const int width = 12, classes = 9, frames = 6, batch = 2;  // classes without the blank
    TempModelDir dir;
    const std::string path = dir.file("head.gguf");
    {
        korvel::testmodels::GgufModelWriter w;
        korvel::testmodels::WeightSource src(5);
        w.add_tensor("decoder.decoder_layers.0.weight", GGML_TYPE_F32, {width, classes + 1},
                     src.uniform(int64_t(width) * (classes + 1), 1.0f));
        w.add_tensor("decoder.decoder_layers.0.bias", GGML_TYPE_F32, {classes + 1},
                     src.uniform(classes + 1, 0.5f));
        w.write(path);
    }
    korvel::asr::CtcHeadModule head("ctc_head", korvel::asr::CtcConfig{width, classes, classes});
    BlockRunner runner(path, {&head}, [&](auto* s, TensorBag in, auto* g) {
        if (std::string(in.get_tensor(0).tensor->name) == "greedy") return head.build_greedy_graph(s, in, g);
        return head.build_graph(s, in, g);
    });
    const std::vector<float> x = random_floats(size_t(width) * frames * batch, 3, 2.0f);
    const auto logp =
        runner.run({{"enc", x, {}, {width, frames, batch}}}, 1, size_t(classes + 1) * frames * batch);
    ASSERT_EQ(logp[0].ne[0], classes + 1);
    ASSERT_EQ(logp[0].ne[1], frames);
    ASSERT_EQ(logp[0].ne[2], batch);

    // Reference: softmax of W x + b per frame.
    korvel::testmodels::WeightSource src(5);
    const auto w = src.uniform(int64_t(width) * (classes + 1), 1.0f);
    const auto b = src.uniform(classes + 1, 0.5f);
    for (int f = 0; f < frames * batch; ++f) {
        std::vector<double> z(classes + 1);
        double mx = -1e30, sum = 0;
        for (int c = 0; c <= classes; ++c) {
            z[c] = b[c];
            for (int i = 0; i < width; ++i)
                z[c] += double(w[size_t(c) * width + i]) * x[size_t(f) * width + i];
            mx = std::max(mx, z[c]);
        }
        for (double v : z) sum += std::exp(v - mx);
        for (int c = 0; c <= classes; ++c)
            EXPECT_NEAR(logp[0].values[size_t(f) * (classes + 1) + c], z[c] - mx - std::log(sum), 1e-4);
    }

    // Two outputs of the greedy path, ids as I32 read through the float buffer's bytes.
    const auto greedy = runner.run({{"greedy", x, {}, {width, frames, batch}}}, 2, size_t(frames) * batch);
    ASSERT_EQ(greedy[0].ne[0], frames);
    ASSERT_EQ(greedy[0].ne[1], batch);
    for (int f = 0; f < frames * batch; ++f) {
        const float* row = &logp[0].values[size_t(f) * (classes + 1)];
        int best = 0;
        for (int c = 1; c <= classes; ++c)
            if (row[c] > row[best]) best = c;
        int32_t id;
        std::memcpy(&id, &greedy[0].values[f], sizeof id);
        EXPECT_EQ(id, best) << "frame " << f;
        EXPECT_NEAR(greedy[1].values[f], std::exp(row[best]), 1e-5) << "frame " << f;
    }
}

}  // namespace
}  // namespace korvel_test
