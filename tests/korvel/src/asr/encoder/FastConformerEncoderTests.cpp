// ctest-label: asr
// The whole encoder against the reference, context masks, the streaming stack against the full-context
// stack, batched streams against single ones, and the positional limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "EncoderHarness.h"
#include "EncoderReference.h"
#include "asr/encoder/fastconformer_encoder.h"
#include "asr/encoder/subsampling.h"

namespace korvel_test {
namespace {

using ggml_runtime::TensorBag;
using korvel::asr::CacheMode;
using korvel::asr::ConvContext;
using korvel::asr::ConvNorm;
using korvel::asr::EncoderConfig;
using korvel::asr::FastConformerEncoder;

EncoderConfig base_config() {
    EncoderConfig c;
    c.d_model = 16;
    c.n_layers = 2;
    c.n_heads = 2;
    c.d_ff = 32;
    c.conv_kernel_size = 3;
    c.subsampling_factor = 4;
    c.subsampling_conv_channels = 4;
    c.feat_in = 16;
    c.pos_emb_max_len = 64;
    return c;
}

struct FullCase {
    const char* name;
    ConvNorm norm;
    ConvContext context;
    bool chunked;
    int left;
    int right;
    bool f16;
    double tolerance;
};

class FullContextEncoder : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullContextEncoder, MatchesReferenceWithItsContextMask) {
    const FullCase& p = GetParam();
    EncoderConfig c = base_config();
    c.conv_norm = p.norm;
    c.conv_context = p.context;
    c.att_context_chunked = p.chunked;
    c.offline_left_ctx = p.left;
    c.offline_right_ctx = p.right;
    EncoderFile file(c, 21, p.f16);
    FastConformerEncoder enc("encoder", c);
    BlockRunner runner(file.path(), {&enc},
                       [&](auto* s, TensorBag in, auto* g) { return enc.build_graph(s, in, g); });
    const int frames = 40, batch = 2;
    const HostInput mel{
        "mel", random_floats(size_t(c.feat_in) * frames * batch, 7, 2.0f), {}, {c.feat_in, frames, 1, batch}};
    const auto out = runner.run({mel}, 1, size_t(c.d_model) * frames * batch);
    const int t = int(out[0].ne[1]);
    ASSERT_EQ(t, int(korvel::asr::SubSampling::output_frames(c, frames)));
    ASSERT_EQ(out[0].ne[2], batch);
    EncoderReference ref(c, file.weights());
    for (int b = 0; b < batch; ++b) {
        const Frames want = ref.encoder(sequence(mel.f32, c.feat_in, frames, b));
        EXPECT_LT(relative_error(sequence(out[0].values, c.d_model, t, b), want), p.tolerance)
            << "sequence " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullContextEncoder,
    ::testing::Values(
        FullCase{"Unlimited", ConvNorm::BatchNorm, ConvContext::Symmetric, false, -1, -1, false, 1e-4},
        FullCase{"RegularLimits", ConvNorm::LayerNorm, ConvContext::Causal, false, 3, 1, false, 1e-4},
        FullCase{"SelfOnly", ConvNorm::BatchNorm, ConvContext::Symmetric, false, 0, 0, false, 1e-4},
        FullCase{"LeftOnly", ConvNorm::BatchNorm, ConvContext::Symmetric, false, 2, -1, false, 1e-4},
        FullCase{"Chunked", ConvNorm::LayerNorm, ConvContext::Causal, true, 4, 1, false, 1e-4},
        FullCase{"HalfPrecisionWeights", ConvNorm::BatchNorm, ConvContext::Symmetric, false, -1, -1, true,
                 1e-3}),
    [](const auto& info) { return std::string(info.param.name); });

// The encoder owner's role in streaming: precompute once, then one graph per chunk with slot ids and a
// mask that hides the cache frames no chunk has filled yet.
class StreamingOwner {
  public:
    StreamingOwner(const std::string& path, EncoderConfig cfg) : cfg_(cfg), enc_("encoder", cfg) {
        runner_ = std::make_unique<BlockRunner>(
            path, std::vector<ggml_runtime::Module*>{&enc_}, [this](auto* s, TensorBag in, auto* g) {
                const std::string first = in.get_tensor(0).tensor->name;
                if (first == "precompute") return enc_.build_precompute_graph(s, g);
                // Mel frames take the encoder's own path: subsampling, then the dropped frames.
                if (first == "mel") return enc_.build_graph(s, in, g);
                return enc_.build_streaming_from_embeddings(s, in.get_tensor(0), in.get_tensor(1),
                                                            in.get_tensor(2), g);
            });
    }

    void precompute() { runner_->run({{"precompute", {0.0f}, {}, {1}}}, 1, 1 << 16); }

    // A state tensor of the session, as floats.
    std::vector<float> state(const std::string& name) {
        ggml_tensor* t = runner_->session().weights->get_tensor_by_name(name).tensor;
        std::vector<float> out(size_t(ggml_nelements(t)));
        ggml_backend_tensor_get(t, out.data(), 0, out.size() * sizeof(float));
        return out;
    }

    // Chunk n of each sequence (embeddings [d, T, B]) with its stream's slot; returns [d, T, B].
    std::vector<float> chunk(const std::vector<float>& embeddings, const std::vector<int>& slots, int n) {
        const int b = int(slots.size());
        return run_chunk({"emb", embeddings, {}, {cfg_.d_model, cfg_.chunk_frames, b}}, slots, n);
    }

    // The same from mel frames [feat_in, M, 1, B], M chosen so that subsampling gives T + D frames.
    std::vector<float> mel_chunk(const std::vector<float>& mel, int mel_frames, const std::vector<int>& slots,
                                 int n) {
        const int b = int(slots.size());
        return run_chunk({"mel", mel, {}, {cfg_.feat_in, mel_frames, 1, b}}, slots, n);
    }

  private:
    std::vector<float> run_chunk(HostInput input, const std::vector<int>& slots, int n) {
        const int b = int(slots.size()), l = cfg_.train_left_ctx, t = cfg_.chunk_frames, a = l + t;
        std::vector<float> mask(size_t(a) * b, 0.0f);
        for (int s = 0; s < b; ++s)
            for (int j = 0; j < l; ++j)
                if (n * t - l + j < 0) mask[size_t(s) * a + j] = -1e9f;
        std::vector<int32_t> ids;
        for (int col = 0; col < 2; ++col)
            for (int s : slots) ids.push_back(s);
        const size_t out = size_t(cfg_.d_model) * t * b;
        return runner_
            ->run({std::move(input), {"mask", mask, {}, {a, b}}, {"slots", {}, ids, {b, 2}}}, 1, out)[0]
            .values;
    }

  public:
  private:
    EncoderConfig cfg_;
    FastConformerEncoder enc_;
    std::unique_ptr<BlockRunner> runner_;
};

EncoderConfig streaming_pair_base() {
    EncoderConfig c = base_config();
    c.conv_norm = ConvNorm::LayerNorm;
    c.conv_context = ConvContext::Causal;
    c.att_context_chunked = true;
    c.train_left_ctx = 6;  // a multiple of the chunk length: chunks see whole earlier chunks
    c.train_right_ctx = 2;
    c.offline_left_ctx = 6;
    c.offline_right_ctx = 2;
    return c;
}

EncoderConfig streaming_config(const EncoderConfig& full, int slots) {
    EncoderConfig s = full;
    s.cache_mode = CacheMode::Enabled;
    s.chunk_frames = full.train_right_ctx + 1;
    s.cache_slots = slots;
    s.dropped_pre_frames = 0;
    return s;
}

std::vector<float> full_context(const std::string& path, const EncoderConfig& c,
                                const std::vector<float>& emb, int frames) {
    FastConformerEncoder enc("encoder", c);
    BlockRunner runner(path, {&enc}, [&](auto* s, TensorBag in, auto* g) {
        return enc.build_graph_from_embeddings(s, in, g);
    });
    return runner.run({{"emb", emb, {}, {c.d_model, frames, 1}}}, 1, emb.size())[0].values;
}

std::vector<float> frames_of(const std::vector<float>& all, int d, int first, int count) {
    return std::vector<float>(all.begin() + size_t(first) * d, all.begin() + size_t(first + count) * d);
}

TEST(StreamingEncoder, ChunksWithCachesEqualTheFullContextChunkedStack) {
    const EncoderConfig full = streaming_pair_base();
    EncoderFile file(full, 31);
    const int chunks = 5, t = full.train_right_ctx + 1, frames = chunks * t, d = full.d_model;
    const std::vector<float> emb = random_floats(size_t(d) * frames, 9, 1.0f);
    const std::vector<float> want = full_context(file.path(), full, emb, frames);

    StreamingOwner owner(file.path(), streaming_config(full, 1));
    owner.precompute();
    for (int n = 0; n < chunks; ++n) {
        const std::vector<float> got = owner.chunk(frames_of(emb, d, n * t, t), {0}, n);
        const Frames g = sequence(got, d, t, 0), w = sequence(frames_of(want, d, n * t, t), d, t, 0);
        EXPECT_LT(relative_error(g, w), 1e-4) << "chunk " << n;
    }
}

// Left and right context of the trained models: chunks of 14 frames that see five earlier chunks.
EncoderConfig trained_geometry() {
    EncoderConfig c = streaming_pair_base();
    c.train_left_ctx = 70;
    c.train_right_ctx = 13;
    c.offline_left_ctx = 70;
    c.offline_right_ctx = 13;
    c.pos_emb_max_len = 128;
    return c;
}

TEST(StreamingEncoder, TrainedGeometryChunksEqualTheFullContextChunkedStack) {
    const EncoderConfig full = trained_geometry();
    EncoderFile file(full, 36);
    // Eight chunks: the cache fills over the first five and then slides.
    const int chunks = 8, t = full.train_right_ctx + 1, frames = chunks * t, d = full.d_model;
    ASSERT_EQ(t, 14);
    const std::vector<float> emb = random_floats(size_t(d) * frames, 12, 1.0f);
    const std::vector<float> want = full_context(file.path(), full, emb, frames);

    StreamingOwner owner(file.path(), streaming_config(full, 1));
    owner.precompute();
    for (int n = 0; n < chunks; ++n) {
        const std::vector<float> got = owner.chunk(frames_of(emb, d, n * t, t), {0}, n);
        const Frames g = sequence(got, d, t, 0), w = sequence(frames_of(want, d, n * t, t), d, t, 0);
        EXPECT_LT(relative_error(g, w), 1e-4) << "chunk " << n;
    }
}

// From mel frames the encoder subsamples each chunk to T + 2 frames and drops the first two (they
// only prime the causal subsampling): the layers must see exactly the later T frames.
TEST(StreamingEncoder, MelChunksDropTheirTwoLeadingSubsampledFrames) {
    struct Geometry {
        const char* name;
        EncoderConfig config;
    };
    const Geometry geometries[] = {{"short context", streaming_pair_base()},
                                   {"trained 70/13", trained_geometry()}};
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(g.name);
        const EncoderConfig full = g.config;
        EncoderFile file(full, 37);
        const int chunks = 7, t = full.train_right_ctx + 1, d = full.d_model, f = full.feat_in;
        // Two stride-2 causal stages turn 4T + 4 mel frames into T + 2 encoder frames.
        const int mel_frames = 4 * t + 4, dropped = 2;
        ASSERT_EQ(korvel::asr::SubSampling::output_frames(full, mel_frames), t + dropped);

        EncoderConfig mel_config = streaming_config(full, 1);
        mel_config.dropped_pre_frames = dropped;
        StreamingOwner from_mel(file.path(), mel_config);
        StreamingOwner from_embeddings(file.path(), streaming_config(full, 1));
        from_mel.precompute();
        from_embeddings.precompute();

        FastConformerEncoder subsampler("encoder", full);
        BlockRunner pre(file.path(), {&subsampler}, [&](auto* s, TensorBag in, auto* gr) {
            return subsampler.build_pre_encode(s, in, gr);
        });
        for (int n = 0; n < chunks; ++n) {
            const std::vector<float> mel = random_floats(size_t(f) * mel_frames, 100 + n, 1.0f);
            const std::vector<float> e =
                pre.run({{"mel", mel, {}, {f, mel_frames, 1, 1}}}, 1, size_t(d) * (t + dropped))[0].values;
            const std::vector<float> want = from_embeddings.chunk(frames_of(e, d, dropped, t), {0}, n);
            const std::vector<float> got = from_mel.mel_chunk(mel, mel_frames, {0}, n);
            EXPECT_LT(relative_error(sequence(got, d, t, 0), sequence(want, d, t, 0)), 1e-5) << "chunk " << n;
        }
    }
}

TEST(StreamingEncoder, PrecomputeFillsThePositionalProjections) {
    const EncoderConfig full = streaming_pair_base();
    EncoderFile file(full, 35);
    const EncoderConfig s = streaming_config(full, 1);
    StreamingOwner owner(file.path(), s);
    owner.precompute();
    const int d = s.d_model, h = s.n_heads, dk = d / h;
    const int l = s.train_left_ctx, t = s.chunk_frames;
    const WeightFn w = file.weights();

    // Row r of layer 0's projections is linear_pos of relative position L + T - 1 - r, split by head.
    EncoderReference ref(s, w);
    const std::vector<float> proj = owner.state("encoder.cache.pos_proj.0");  // [dk, L + 2T - 1, H]
    const int rows = l + 2 * t - 1;
    Frames pos;
    for (int r = 0; r < rows; ++r) pos.push_back(ref.position_row(l + t - 1 - r));
    const Frames want = ref.linear(pos, "encoder.layers.0.self_attn.linear_pos", d, d, false);
    for (int hh = 0; hh < h; ++hh)
        for (int r = 0; r < rows; ++r)
            for (int e = 0; e < dk; ++e)
                EXPECT_NEAR(proj[(size_t(hh) * rows + r) * dk + e], want[r][hh * dk + e], 1e-4);
}

TEST(StreamingEncoder, BatchedStreamsEqualEachStreamAlone) {
    const EncoderConfig full = streaming_pair_base();
    EncoderFile file(full, 32);
    const int chunks = 4, t = full.train_right_ctx + 1, d = full.d_model;
    const std::vector<float> a = random_floats(size_t(d) * chunks * t, 10, 1.0f);
    const std::vector<float> b = random_floats(size_t(d) * chunks * t, 11, 1.0f);

    StreamingOwner together(file.path(), streaming_config(full, 2));
    StreamingOwner alone_a(file.path(), streaming_config(full, 2));
    StreamingOwner alone_b(file.path(), streaming_config(full, 2));
    for (auto* o : {&together, &alone_a, &alone_b}) o->precompute();
    for (int n = 0; n < chunks; ++n) {
        std::vector<float> both = frames_of(a, d, n * t, t);
        const std::vector<float> bn = frames_of(b, d, n * t, t);
        both.insert(both.end(), bn.begin(), bn.end());
        const std::vector<float> joint = together.chunk(both, {1, 0}, n);
        const std::vector<float> ga = alone_a.chunk(frames_of(a, d, n * t, t), {1}, n);
        const std::vector<float> gb = alone_b.chunk(bn, {0}, n);
        EXPECT_LT(relative_error(sequence(joint, d, t, 0), sequence(ga, d, t, 0)), 1e-5) << "chunk " << n;
        EXPECT_LT(relative_error(sequence(joint, d, t, 1), sequence(gb, d, t, 0)), 1e-5) << "chunk " << n;
    }
}

TEST(StreamingEncoder, ContextBeyondThePositionalTableIsRefusedByItsText) {
    EncoderConfig full = streaming_pair_base();
    full.pos_emb_max_len = 8;  // L + T = 9
    EncoderFile file(full, 33);
    StreamingOwner owner(file.path(), streaming_config(full, 1));
    try {
        owner.precompute();
        FAIL() << "precompute must refuse the context";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "encoder.pos_enc: streaming context of 9 frames exceeds the positional-encoding limit of 8");
    }
}

TEST(FullContextEncoderLimits, InputLongerThanThePositionalTableIsRefusedByItsText) {
    EncoderConfig c = base_config();
    c.pos_emb_max_len = 8;
    EncoderFile file(c, 34);
    FastConformerEncoder enc("encoder", c);
    BlockRunner runner(file.path(), {&enc}, [&](auto* s, TensorBag in, auto* g) {
        return enc.build_graph_from_embeddings(s, in, g);
    });
    const int d = c.d_model;
    EXPECT_NO_THROW(
        runner.run({{"emb", random_floats(size_t(d) * 8, 1, 1.0f), {}, {d, 8, 1}}}, 1, size_t(d) * 8));
    try {
        runner.run({{"emb", random_floats(size_t(d) * 9, 1, 1.0f), {}, {d, 9, 1}}}, 1, size_t(d) * 9);
        FAIL() << "nine frames must not fit a table of eight";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "encoder.pos_enc: input has 9 encoder frames, exceeding the offline positional-encoding "
                     "limit of 8");
    }
}

}  // namespace
}  // namespace korvel_test
