// ctest-label: asr
// Each encoder block against a naive double-precision reference on random weights.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "EncoderHarness.h"
#include "EncoderReference.h"
#include "asr/encoder/conformer_conv.h"
#include "asr/encoder/conformer_ff.h"
#include "asr/encoder/conformer_layer.h"
#include "asr/encoder/fastconformer_encoder.h"
#include "asr/encoder/rel_position_attention.h"
#include "asr/encoder/rel_positional_encoding.h"
#include "asr/encoder/subsampling.h"

namespace korvel_test {
namespace {

using ggml_runtime::TensorBag;
using korvel::asr::ConvContext;
using korvel::asr::ConvNorm;
using korvel::asr::EncoderConfig;

EncoderConfig small_config(ConvNorm norm, ConvContext context, bool bias) {
    EncoderConfig c;
    c.d_model = 16;
    c.n_layers = 2;
    c.n_heads = 4;
    c.d_ff = 24;
    c.conv_kernel_size = 5;
    c.subsampling_factor = 8;
    c.subsampling_conv_channels = 4;
    c.feat_in = 20;
    c.pos_emb_max_len = 64;
    c.use_bias = bias;
    c.conv_norm = norm;
    c.conv_context = context;
    return c;
}

struct Variant {
    const char* name;
    ConvNorm norm;
    ConvContext context;
    bool bias;
};

class EncoderBlocks : public ::testing::TestWithParam<Variant> {
  protected:
    EncoderConfig cfg() const { return small_config(GetParam().norm, GetParam().context, GetParam().bias); }
};

constexpr int kT = 7;
constexpr int kB = 2;
constexpr double kTolF32 = 1e-4;
// The convolutions run with half-precision kernels, as the layers declare them.
constexpr double kTolConv = 2e-3;

HostInput activations(const EncoderConfig& c, uint32_t seed) {
    return {"x", random_floats(size_t(c.d_model) * kT * kB, seed, 1.0f), {}, {c.d_model, kT, kB}};
}

TEST_P(EncoderBlocks, FeedForwardMatchesReference) {
    const EncoderConfig c = cfg();
    EncoderFile file(c, 11);
    korvel::asr::ConformerFF ff("encoder.layers.0.feed_forward1", c.d_model, c.d_ff, c.use_bias);
    BlockRunner runner(file.path(), {&ff},
                       [&](auto* s, TensorBag in, auto* g) { return ff.build_graph(s, in, g); });
    const HostInput x = activations(c, 1);
    const auto out = runner.run({x}, 1, x.f32.size());
    EncoderReference ref(c, file.weights());
    for (int b = 0; b < kB; ++b) {
        const Frames want =
            ref.feed_forward(sequence(x.f32, c.d_model, kT, b), "encoder.layers.0.feed_forward1");
        EXPECT_LT(relative_error(sequence(out[0].values, c.d_model, kT, b), want), kTolF32);
    }
}

TEST_P(EncoderBlocks, ConvolutionModuleMatchesReference) {
    const EncoderConfig c = cfg();
    EncoderFile file(c, 12);
    korvel::asr::ConformerConv conv("encoder.layers.0.conv", c.d_model, c.conv_kernel_size, c.use_bias,
                                    c.conv_norm, c.conv_context);
    BlockRunner runner(file.path(), {&conv},
                       [&](auto* s, TensorBag in, auto* g) { return conv.build_graph(s, in, g); });
    const HostInput x = activations(c, 2);
    const auto out = runner.run({x}, 1, x.f32.size());
    EncoderReference ref(c, file.weights());
    for (int b = 0; b < kB; ++b) {
        const Frames want = ref.convolution(sequence(x.f32, c.d_model, kT, b), "encoder.layers.0.conv");
        EXPECT_LT(relative_error(sequence(out[0].values, c.d_model, kT, b), want), kTolConv);
    }
}

TEST_P(EncoderBlocks, RelativePositionAttentionWithShiftAndMaskMatchesReference) {
    const EncoderConfig c = cfg();
    EncoderFile file(c, 13);
    ggml_runtime::RelPositionalEncoding pos("encoder.pos_enc", c.d_model, c.pos_emb_max_len);
    ggml_runtime::RelPositionMultiHeadAttention att("encoder.layers.0.self_attn", c.n_heads, c.d_model,
                                                    c.use_bias);
    // Key k of query q is masked when (q + 2k) % 5 == 0, but never the query's own frame.
    std::vector<float> mask(size_t(kT) * kT, 0.0f);
    std::vector<std::vector<double>> ref_mask(kT, std::vector<double>(kT, 0.0));
    for (int q = 0; q < kT; ++q)
        for (int k = 0; k < kT; ++k)
            if (q != k && (q + 2 * k) % 5 == 0) mask[size_t(q) * kT + k] = -1e9f, ref_mask[q][k] = -1e9;
    BlockRunner runner(file.path(), {&pos, &att}, [&](auto* s, TensorBag in, auto* g) {
        TensorBag bag;
        bag.add_tensor(in.get_tensor(0));
        bag = pos.build_graph(s, bag, g);
        return att.build_graph_masked(s, bag, g, in.get_tensor(1).tensor);
    });
    const HostInput x = activations(c, 3);
    const auto out = runner.run({x, {"mask", mask, {}, {kT, kT, 1, 1}}}, 1, x.f32.size());
    EncoderReference ref(c, file.weights());
    for (int b = 0; b < kB; ++b) {
        const Frames want =
            ref.attention(sequence(x.f32, c.d_model, kT, b), "encoder.layers.0.self_attn", {}, ref_mask);
        EXPECT_LT(relative_error(sequence(out[0].values, c.d_model, kT, b), want), kTolF32);
    }
}

TEST_P(EncoderBlocks, ConformerLayerMatchesReference) {
    const EncoderConfig c = cfg();
    EncoderFile file(c, 14);
    ggml_runtime::RelPositionalEncoding pos("encoder.pos_enc", c.d_model, c.pos_emb_max_len);
    korvel::asr::ConformerLayer layer("encoder.layers.1", c);
    BlockRunner runner(file.path(), {&pos, &layer}, [&](auto* s, TensorBag in, auto* g) {
        return layer.build_graph(s, pos.build_graph(s, in, g), g);
    });
    const HostInput x = activations(c, 4);
    const auto out = runner.run({x}, 1, x.f32.size());
    EncoderReference ref(c, file.weights());
    for (int b = 0; b < kB; ++b) {
        const Frames want = ref.layer(sequence(x.f32, c.d_model, kT, b), "encoder.layers.1", {});
        EXPECT_LT(relative_error(sequence(out[0].values, c.d_model, kT, b), want), kTolConv);
    }
}

TEST_P(EncoderBlocks, SubsamplingStackMatchesReference) {
    const EncoderConfig c = cfg();
    EncoderFile file(c, 15);
    korvel::asr::SubSampling sub("encoder.pre_encode", c);
    BlockRunner runner(file.path(), {&sub},
                       [&](auto* s, TensorBag in, auto* g) { return sub.build_graph(s, in, g); });
    const int frames = 45;
    const HostInput mel{
        "mel", random_floats(size_t(c.feat_in) * frames * kB, 5, 2.0f), {}, {c.feat_in, frames, 1, kB}};
    const auto out = runner.run({mel}, 1, size_t(c.d_model) * frames * kB);
    const int t_out = int(korvel::asr::SubSampling::output_frames(c, frames));
    ASSERT_EQ(out[0].ne[1], t_out);
    EncoderReference ref(c, file.weights());
    for (int b = 0; b < kB; ++b) {
        const Frames want = ref.subsampling(sequence(mel.f32, c.feat_in, frames, b));
        ASSERT_EQ(int(want.size()), t_out);
        EXPECT_LT(relative_error(sequence(out[0].values, c.d_model, t_out, b), want), kTolConv);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, EncoderBlocks,
    ::testing::Values(Variant{"SymmetricBatchNorm", ConvNorm::BatchNorm, ConvContext::Symmetric, true},
                      Variant{"CausalLayerNorm", ConvNorm::LayerNorm, ConvContext::Causal, true},
                      Variant{"SymmetricLayerNormNoBias", ConvNorm::LayerNorm, ConvContext::Symmetric,
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SubsamplingGeometry, StageCountAndFrequencyBinsFollowFactorAndContext) {
    EncoderConfig c;
    c.feat_in = 80;
    struct Row {
        int factor;
        ConvContext context;
        int stages;
        int bins;
    };
    for (const Row& r : {Row{8, ConvContext::Symmetric, 3, 10}, Row{8, ConvContext::Causal, 3, 11},
                         Row{4, ConvContext::Symmetric, 2, 20}, Row{4, ConvContext::Causal, 2, 21}}) {
        c.subsampling_factor = r.factor;
        c.conv_context = r.context;
        EXPECT_EQ(korvel::asr::SubSampling::stride2_stages(r.factor), r.stages);
        EXPECT_EQ(korvel::asr::SubSampling::output_freq_bins(c), r.bins);
    }
}

}  // namespace
}  // namespace korvel_test
