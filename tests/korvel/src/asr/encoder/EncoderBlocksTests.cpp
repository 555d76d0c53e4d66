// ctest-label: asr
// Each encoder block against a naive double-precision reference on random weights.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EncoderHarness.h"
#include "EncoderReference.h"
#include "asr/encoder/conformer_conv.h"
#include "asr/encoder/conformer_ff.h"
#include "asr/encoder/conformer_layer.h"
#include "asr/encoder/fastconformer_encoder.h"
#include "asr/encoder/rel_position_attention.h"
#include "asr/encoder/rel_positional_encoding.h"
#include "asr/encoder/subsampling.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/session.h"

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
// Blocks with convolutions: F32 kernels throughout, so as tight as the rest.
constexpr double kTolConv = 1e-4;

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

// The depthwise stage is ggml's direct channels-last kernel on the features-first GLU output, F32, shared
// out by frame: F32 files match the double reference closely for every kernel length, both contexts, odd
// widths, batches of 1 and 3, single frames and sequences shorter than the kernel, at 1, 3 or 4 threads.
TEST(ConformerConvShapes, DepthwiseStageMatchesTheReferenceInF32) {
    struct Row {
        int d_model, kernel, batch, frames, threads;
        ConvNorm norm;
        ConvContext context;
    };
    const Row rows[] = {
        {15, 3, 1, 37, 1, ConvNorm::BatchNorm, ConvContext::Symmetric},
        {15, 9, 3, 37, 3, ConvNorm::BatchNorm, ConvContext::Symmetric},
        {15, 31, 3, 37, 4, ConvNorm::LayerNorm, ConvContext::Symmetric},
        {15, 3, 3, 37, 4, ConvNorm::LayerNorm, ConvContext::Causal},
        {15, 9, 1, 37, 3, ConvNorm::BatchNorm, ConvContext::Causal},
        {15, 31, 3, 37, 1, ConvNorm::LayerNorm, ConvContext::Causal},
        {15, 9, 3, 1, 4, ConvNorm::BatchNorm, ConvContext::Symmetric},
        {15, 9, 1, 1, 3, ConvNorm::LayerNorm, ConvContext::Causal},
        {15, 31, 3, 6, 3, ConvNorm::BatchNorm, ConvContext::Symmetric},
    };
    for (const Row& r : rows) {
        EncoderConfig c = small_config(r.norm, r.context, true);
        c.d_model = r.d_model;
        c.n_heads = 3;
        c.conv_kernel_size = r.kernel;
        const int t = r.frames;
        SCOPED_TRACE(testing::Message() << "kernel " << r.kernel << " batch " << r.batch << " frames " << t
                                        << " threads " << r.threads
                                        << " causal " << (r.context == ConvContext::Causal));
        ggml_runtime::set_compute_threads_override(r.threads);
        EncoderFile file(c, 60 + r.kernel);
        korvel::asr::ConformerConv conv("encoder.layers.0.conv", c.d_model, r.kernel, true, r.norm,
                                        r.context);
        BlockRunner runner(file.path(), {&conv},
                           [&](auto* s, TensorBag in, auto* g) { return conv.build_graph(s, in, g); });
        const HostInput x{
            "x", random_floats(size_t(c.d_model) * t * r.batch, 7, 1.0f), {}, {c.d_model, t, r.batch}};
        const auto out = runner.run({x}, 1, x.f32.size());
        ggml_runtime::set_compute_threads_override(0);
        EncoderReference ref(c, file.weights());
        for (int b = 0; b < r.batch; ++b) {
            const Frames want = ref.convolution(sequence(x.f32, c.d_model, t, b), "encoder.layers.0.conv");
            EXPECT_LT(relative_error(sequence(out[0].values, c.d_model, t, b), want), 1e-5) << "item " << b;
        }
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

// Without a mask of the caller's the shifted position scores are the softmax's mask: short and long, odd
// and even lengths, one and two sequences, with and without biases.
TEST(RelativePositionAttention, UnmaskedScoresMatchTheReferenceForEveryLength) {
    struct Row {
        int frames, batch;
        bool bias;
    };
    const Row rows[] = {{7, 1, true}, {7, 2, false}, {256, 1, true}, {257, 1, false}, {301, 2, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "frames " << r.frames << " batch " << r.batch << " bias " << r.bias);
        EncoderConfig c = small_config(ConvNorm::BatchNorm, ConvContext::Symmetric, r.bias);
        c.pos_emb_max_len = 320;
        EncoderFile file(c, 16);
        ggml_runtime::RelPositionalEncoding pos("encoder.pos_enc", c.d_model, c.pos_emb_max_len);
        ggml_runtime::RelPositionMultiHeadAttention att("encoder.layers.0.self_attn", c.n_heads, c.d_model,
                                                        c.use_bias);
        BlockRunner runner(file.path(), {&pos, &att}, [&](auto* s, TensorBag in, auto* g) {
            return att.build_graph(s, pos.build_graph(s, in, g), g);
        });
        const size_t n = size_t(c.d_model) * r.frames * r.batch;
        const HostInput x{"x", random_floats(n, 8, 1.0f), {}, {c.d_model, r.frames, r.batch}};
        const auto out = runner.run({x}, 1, x.f32.size());
        EncoderReference ref(c, file.weights());
        for (int b = 0; b < r.batch; ++b) {
            const Frames want =
                ref.attention(sequence(x.f32, c.d_model, r.frames, b), "encoder.layers.0.self_attn", {}, {});
            EXPECT_LT(relative_error(sequence(out[0].values, c.d_model, r.frames, b), want), kTolF32)
                << "item " << b;
        }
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

// The stack as per-stage ggml convolutions: the form the channels-last SubSampling replaced, kept as the
// reference it must equal.
class PerStageSubsampling : public ggml_runtime::Module {
  public:
    explicit PerStageSubsampling(const EncoderConfig& cfg)
        : cfg_(cfg), conv_(std::make_unique<ggml_runtime::SequenceModule>("encoder.pre_encode.conv")) {
        const int c = cfg.subsampling_conv_channels;
        const int pad = cfg.conv_context == ConvContext::Causal ? 0 : 1;
        const std::string p = "encoder.pre_encode.conv.";
        add(std::make_unique<ggml_runtime::Conv2D>(p + "0", 1, c, 3, 2, pad, 1), true);
        add(std::make_unique<ggml_runtime::ReLU>(p + "1"), false);
        for (int s = 2; s <= korvel::asr::SubSampling::stride2_stages(cfg.subsampling_factor); ++s) {
            add(std::make_unique<ggml_runtime::Conv2DDW>(p + std::to_string(3 * s - 4), c, c, 3, 2, pad, 1),
                true);
            add(std::make_unique<ggml_runtime::Conv2D>(p + std::to_string(3 * s - 3), c, c, 1, 1, 0, 1), false);
            add(std::make_unique<ggml_runtime::ReLU>(p + std::to_string(3 * s - 2)), false);
        }
        out_ = std::make_unique<ggml_runtime::Linear>(
            "encoder.pre_encode.out", korvel::asr::SubSampling::output_freq_bins(cfg) * c, cfg.d_model, true);
    }
    void define_tensors(ggml_runtime::Session* s) override {
        conv_->define_tensors(s);
        out_->define_tensors(s);
    }
    void set_data(ggml_runtime::Session* s) override {
        conv_->set_data(s);
        out_->set_data(s);
    }
    TensorBag build_graph(ggml_runtime::Session* s, TensorBag in, ggml_runtime::TensorContainer* g) override {
        TensorBag bag;
        bag.add_tensor(in.get_tensor(0));
        for (size_t i = 0; i < stages_.size(); ++i) {
            if (cfg_.conv_context == ConvContext::Causal && pads_before_[i]) {
                const ggml_runtime::ggml_bf_tensor x = bag.get_tensor(0);
                ggml_context* ctx = g->get_ctx_of_buffer_type(x.buft).ctx;
                bag = TensorBag();
                bag.add_tensor({ggml_pad_ext(ctx, ggml_cont(ctx, x.tensor), 2, 1, 2, 1, 0, 0, 0, 0), x.buft});
            }
            bag = stages_[i]->build_graph(s, bag, g);
        }
        const ggml_runtime::ggml_bf_tensor y = bag.get_tensor(0);  // [F, T', C, B]
        ggml_context* ctx = g->get_ctx_of_buffer_type(y.buft).ctx;
        const int64_t f = y.tensor->ne[0], t = y.tensor->ne[1], c = y.tensor->ne[2], b = y.tensor->ne[3];
        TensorBag proj;
        proj.add_tensor(
            {ggml_reshape_3d(ctx, ggml_cont(ctx, ggml_permute(ctx, y.tensor, 0, 2, 1, 3)), f * c, t, b), y.buft});
        return out_->build_graph(s, proj, g);
    }

  private:
    void add(std::unique_ptr<ggml_runtime::Module> m, bool pad_before) {
        stages_.push_back(m.get());
        pads_before_.push_back(pad_before);
        conv_->add(std::move(m));
    }
    EncoderConfig cfg_;
    std::unique_ptr<ggml_runtime::SequenceModule> conv_;
    std::vector<ggml_runtime::Module*> stages_;
    std::vector<bool> pads_before_;
    std::unique_ptr<ggml_runtime::Linear> out_;
};

// The channels-last stack (one product for the first stage, direct depthwise kernel, plain 1x1
// products, folded biases) equals the per-stage convolutions within F32 rounding and the double
// reference, over odd sizes, both contexts, two and three stages, batches of 1 and 3 and 1, 3 or 4
// threads. 40 channels take the BLAS products, 5 ggml's own.
TEST(SubsamplingShapes, ChannelsLastStackEqualsThePerStageConvolutions) {
    struct Row {
        int factor, channels, feat_in, frames, batch, threads;
        ConvContext context;
    };
    const Row rows[] = {
        {8, 5, 21, 45, 1, 1, ConvContext::Symmetric}, {8, 5, 21, 46, 3, 3, ConvContext::Causal},
        {4, 7, 19, 33, 3, 4, ConvContext::Symmetric}, {4, 7, 19, 33, 1, 3, ConvContext::Causal},
        {8, 40, 23, 71, 3, 4, ConvContext::Symmetric}, {8, 40, 23, 70, 1, 1, ConvContext::Causal},
    };
    for (const Row& r : rows) {
        EncoderConfig c = small_config(ConvNorm::BatchNorm, r.context, true);
        c.subsampling_factor = r.factor;
        c.subsampling_conv_channels = r.channels;
        c.feat_in = r.feat_in;
        SCOPED_TRACE(testing::Message() << "factor " << r.factor << " channels " << r.channels << " batch "
                                        << r.batch << " threads " << r.threads << " causal "
                                        << (r.context == ConvContext::Causal));
        ggml_runtime::set_compute_threads_override(r.threads);
        EncoderFile file(c, 70 + r.channels);
        korvel::asr::SubSampling sub("encoder.pre_encode", c);
        PerStageSubsampling per_stage(c);
        BlockRunner runner(file.path(), {&sub}, [&](auto* s, TensorBag in, auto* g) {
            return sub.build_graph(s, in, g);
        });
        BlockRunner reference(file.path(), {&per_stage}, [&](auto* s, TensorBag in, auto* g) {
            return per_stage.build_graph(s, in, g);
        });
        const HostInput mel{"mel",
                            random_floats(size_t(c.feat_in) * r.frames * r.batch, 9, 2.0f),
                            {},
                            {c.feat_in, r.frames, 1, r.batch}};
        const size_t capacity = size_t(c.d_model) * r.frames * r.batch;
        const auto got = runner.run({mel}, 1, capacity);
        const auto want = reference.run({mel}, 1, capacity);
        ggml_runtime::set_compute_threads_override(0);
        const int t_out = int(korvel::asr::SubSampling::output_frames(c, r.frames));
        ASSERT_EQ(got[0].ne[1], t_out);
        ASSERT_EQ(want[0].ne[1], t_out);
        EncoderReference ref(c, file.weights());
        for (int b = 0; b < r.batch; ++b) {
            const Frames g = sequence(got[0].values, c.d_model, t_out, b);
            EXPECT_LT(relative_error(g, sequence(want[0].values, c.d_model, t_out, b)), 1e-5) << "item " << b;
            EXPECT_LT(relative_error(g, ref.subsampling(sequence(mel.f32, c.feat_in, r.frames, b))), 1e-5)
                << "item " << b;
        }
    }
}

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

namespace korvel_test {
namespace {

// The cached convolution: a zero cache equals no cache, the carried cache continues the sequence, and a
// short symmetric chunk hands on only the frames it has.
TEST(ConformerConvCache, CarriedCacheContinuesTheSequenceAndShortChunksKeepWhatTheyHave) {
    EncoderConfig c = small_config(ConvNorm::LayerNorm, ConvContext::Causal, true);
    EncoderFile file(c, 41);
    const int d = c.d_model, km1 = c.conv_kernel_size - 1;
    korvel::asr::ConformerConv conv("encoder.layers.0.conv", d, c.conv_kernel_size, true, c.conv_norm,
                                    c.conv_context);
    BlockRunner runner(file.path(), {&conv}, [&](auto* s, TensorBag in, auto* g) {
        ggml_tensor* cache_out = nullptr;
        ggml_tensor* cache_in = in.tensor_count() > 1 ? in.get_tensor(1).tensor : nullptr;
        TensorBag x;
        x.add_tensor(in.get_tensor(0));
        TensorBag out = conv.build_graph_cached(s, x, g, cache_in, &cache_out);
        ggml_context* ctx = g->get_ctx_of_buffer_type(in.get_tensor(0).buft).ctx;
        out.add_tensor({ggml_cont(ctx, cache_out), in.get_tensor(0).buft});
        return out;
    });
    const int t = 6;
    const std::vector<float> whole = random_floats(size_t(d) * 2 * t, 8, 1.0f);
    const std::vector<float> first(whole.begin(), whole.begin() + size_t(d) * t);
    const std::vector<float> second(whole.begin() + size_t(d) * t, whole.end());
    const auto no_cache = runner.run({{"x", first, {}, {d, t, 1}}}, 2, whole.size());
    const auto zero_cache = runner.run(
        {{"x", first, {}, {d, t, 1}}, {"cache", std::vector<float>(size_t(d) * km1, 0.0f), {}, {d, km1, 1}}},
        2, whole.size());
    EXPECT_EQ(no_cache[0].values, zero_cache[0].values);
    ASSERT_EQ(no_cache[1].ne[1], km1);
    const auto continued = runner.run(
        {{"x", second, {}, {d, t, 1}}, {"cache", no_cache[1].values, {}, {d, km1, 1}}}, 2, whole.size());
    const auto both = runner.run({{"x", whole, {}, {d, 2 * t, 1}}}, 2, whole.size());
    const std::vector<float> tail(both[0].values.begin() + size_t(d) * t, both[0].values.end());
    EXPECT_LT(relative_error(sequence(continued[0].values, d, t, 0), sequence(tail, d, t, 0)), 1e-5);

    EncoderConfig sym = small_config(ConvNorm::BatchNorm, ConvContext::Symmetric, true);
    EncoderFile sym_file(sym, 42);
    korvel::asr::ConformerConv sconv("encoder.layers.0.conv", d, sym.conv_kernel_size, true, sym.conv_norm,
                                     sym.conv_context);
    BlockRunner srunner(sym_file.path(), {&sconv}, [&](auto* s, TensorBag in, auto* g) {
        ggml_tensor* cache_out = nullptr;
        TensorBag out = sconv.build_graph_cached(s, in, g, nullptr, &cache_out);
        out.add_tensor({cache_out, in.get_tensor(0).buft});
        return out;
    });
    const int short_t = km1 - 1;
    const auto short_out = srunner.run(
        {{"x", random_floats(size_t(d) * short_t, 9, 1.0f), {}, {d, short_t, 1}}}, 2, size_t(d) * km1);
    EXPECT_EQ(short_out[1].ne[0], d);
    EXPECT_EQ(short_out[1].ne[1], short_t);
}

}  // namespace
}  // namespace korvel_test

namespace korvel_test {
namespace {

TEST(ConformerLayerCache, ShortHistoryGivesFullLengthCachesWithLeadingZeros) {
    EncoderConfig c = small_config(ConvNorm::LayerNorm, ConvContext::Causal, true);
    EncoderFile file(c, 43);
    const int d = c.d_model, h = c.n_heads, dk = d / h, t = 3, cache_len = 5;
    korvel::asr::ConformerLayer layer("encoder.layers.0", c);
    BlockRunner runner(file.path(), {&layer}, [&](auto* s, TensorBag in, auto* g) {
        korvel::asr::LayerCacheIO io;
        io.cache_len = cache_len;
        io.pos_proj = in.get_tensor(1).tensor;
        TensorBag x;
        x.add_tensor(in.get_tensor(0));
        TensorBag out = layer.build_mha_cached(s, g, x.get_tensor(0), &io);
        ggml_context* ctx = g->get_ctx_of_buffer_type(in.get_tensor(0).buft).ctx;
        out.add_tensor({ggml_cont(ctx, io.k_cache_out), in.get_tensor(0).buft});
        out.add_tensor({ggml_cont(ctx, io.v_cache_out), in.get_tensor(0).buft});
        return out;
    });
    const auto out =
        runner.run({{"x", random_floats(size_t(d) * t, 3, 1.0f), {}, {d, t, 1}},
                    {"pos", random_floats(size_t(dk) * (2 * t - 1) * h, 4, 1.0f), {}, {dk, 2 * t - 1, h}}},
                   3, size_t(d) * cache_len);
    for (int k = 1; k <= 2; ++k) {
        ASSERT_EQ(out[k].ne[0], d);
        ASSERT_EQ(out[k].ne[1], cache_len);
        for (int f = 0; f < cache_len - t; ++f)
            for (int i = 0; i < d; ++i) EXPECT_EQ(out[k].values[size_t(f) * d + i], 0.0f);
        double tail = 0;
        for (size_t i = size_t(cache_len - t) * d; i < out[k].values.size(); ++i)
            tail += std::abs(out[k].values[i]);
        EXPECT_GT(tail, 0.0);
    }
}

}  // namespace
}  // namespace korvel_test
