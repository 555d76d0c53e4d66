// ctest-label: asr
// Load-time guards of encoder weights: the quantised layouts and the parts of the fused projection.
#include <gtest/gtest.h>

#include <stdexcept>

#include "EncoderHarness.h"
#include "asr/encoder/fastconformer_encoder.h"
#include "asr/encoder/rel_position_attention.h"
#include "encoder_tensors.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel_test {
namespace {

// One layer of two heads, `width` wide, on 8 features: the least an encoder file needs to load.
korvel::asr::EncoderConfig one_layer_config(int width) {
    korvel::asr::EncoderConfig c;
    c.d_model = width;
    c.n_layers = 1;
    c.n_heads = 2;
    c.d_ff = width;
    c.conv_kernel_size = 3;
    c.subsampling_conv_channels = 2;
    c.feat_in = 8;
    c.pos_emb_max_len = 16;
    return c;
}

std::string hook_error(const std::string& layout, const std::string& name, ggml_type type) {
    TempModelDir dir;
    const std::string path = dir.file("layout.gguf");
    {
        korvel::testmodels::GgufModelWriter w;
        if (!layout.empty()) w.set_str("asr.encoder.q8_layout", layout);
        w.add_tensor("unused", GGML_TYPE_F32, {1}, {0.0f});
        w.write(path);
    }
    ggml_runtime::GGUFLoader loader(path);
    ggml_init_params params{ggml_tensor_overhead() * 2, nullptr, true};
    ggml_context* ctx = ggml_init(params);
    ggml_runtime::ggml_bf_tensor t{ggml_new_tensor_1d(ctx, type, 64), ggml_backend_cpu_buffer_type()};
    std::string error;
    try {
        korvel::asr::planar_q8_weight_load_hook()(name, t, &loader);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    ggml_free(ctx);
    return error;
}

TEST(EncoderWeightGuards, PlanarQ8EncoderWeightsAreRefusedEverywhereElseLoads) {
    const std::string w = "encoder.layers.0.feed_forward1.linear1.weight";
    EXPECT_EQ(hook_error("tensor_planar_v1", w, GGML_TYPE_Q8_0),
              "load_weight(" + w + "): tensor_planar_v1 Q8 weights require a CUDA buffer");
    EXPECT_EQ(hook_error("block_q8_0", w, GGML_TYPE_Q8_0), "");
    EXPECT_EQ(hook_error("", w, GGML_TYPE_Q8_0), "");
    EXPECT_EQ(hook_error("tensor_planar_v1", "joint.enc.weight", GGML_TYPE_Q8_0), "");
    EXPECT_EQ(hook_error("tensor_planar_v1", w, GGML_TYPE_F32), "");
}

TEST(EncoderWeightGuards, FusedProjectionPartsMustShareTheQueryType) {
    const korvel::asr::EncoderConfig c = one_layer_config(8);
    TempModelDir dir;
    const std::string path = dir.file("mixed.gguf");
    {
        korvel::testmodels::GgufModelWriter w;
        korvel::testmodels::WeightSource src(1);
        w.override_tensor("encoder.layers.0.self_attn.linear_k.weight", GGML_TYPE_F16, {8, 8},
                          std::vector<float>(64, 0.1f));
        korvel::testmodels::add_encoder_tensors(w, src, "encoder", c, false);
        w.write(path);
    }
    ggml_runtime::RelPositionMultiHeadAttention att("encoder.layers.0.self_attn", 2, 8, true);
    try {
        BlockRunner runner(path, {&att},
                           [&](auto* s, auto in, auto* g) { return att.build_graph(s, in, g); });
        FAIL() << "setup must refuse mixed part types";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "fused qkv(encoder.layers.0.self_attn): encoder.layers.0.self_attn.linear_k.weight dtype 1 != "
            "fused dtype 0");
    }
}

// Q8_0 attention parts (zero blocks) under the planar layout name, optionally excused for the fused weight.
std::string fused_q8_error(const std::string& qkv_layout) {
    const korvel::asr::EncoderConfig c = one_layer_config(32);
    TempModelDir dir;
    const std::string path = dir.file("q8.gguf");
    {
        korvel::testmodels::GgufModelWriter w;
        korvel::testmodels::WeightSource src(1);
        w.set_str("asr.encoder.q8_layout", "tensor_planar_v1");
        if (!qkv_layout.empty()) w.set_str("asr.encoder.qkv_q8_layout", qkv_layout);
        const size_t bytes = ggml_row_size(GGML_TYPE_Q8_0, 32) * 32;
        for (const char* part : {"linear_q", "linear_k", "linear_v"}) {
            w.add_raw_tensor(std::string("encoder.layers.0.self_attn.") + part + ".weight", GGML_TYPE_Q8_0,
                             {32, 32}, std::vector<uint8_t>(bytes, 0));
            w.skip_tensor(std::string("encoder.layers.0.self_attn.") + part + ".weight");
        }
        korvel::testmodels::add_encoder_tensors(w, src, "encoder", c, false);
        w.write(path);
    }
    ggml_runtime::RelPositionMultiHeadAttention att("encoder.layers.0.self_attn", 2, 32, true);
    try {
        BlockRunner runner(path, {&att},
                           [&](auto* s, auto in, auto* g) { return att.build_graph(s, in, g); });
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(EncoderWeightGuards, PlanarFusedProjectionNeedsCudaUnlessItsOwnLayoutIsBlock) {
    EXPECT_EQ(fused_q8_error(""),
              "fused qkv(encoder.layers.0.self_attn): tensor_planar_v1 Q8 weights require CUDA");
    EXPECT_EQ(fused_q8_error("block_q8_0"), "");
}

// A file whose tensor `name` is replaced by `count` values: setup must refuse rather than read past it.
std::string short_tensor_error(const std::string& name, int64_t count) {
    const korvel::asr::EncoderConfig c = one_layer_config(8);
    TempModelDir dir;
    const std::string path = dir.file("short.gguf");
    {
        korvel::testmodels::GgufModelWriter w;
        korvel::testmodels::WeightSource src(2);
        w.override_tensor(name, GGML_TYPE_F32, {count}, std::vector<float>(size_t(count), 0.1f));
        korvel::testmodels::add_encoder_tensors(w, src, "encoder", c, false);
        w.write(path);
    }
    korvel::asr::FastConformerEncoder enc("encoder", c);
    try {
        BlockRunner runner(path, {&enc},
                           [&](auto* s, auto in, auto* g) { return enc.build_graph(s, in, g); });
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(EncoderWeightGuards, TensorsCopiedByteWiseMustHaveTheirFullSize) {
    EXPECT_EQ(short_tensor_error("encoder.pos_enc.pe", 100),
              "invalid model geometry: encoder.pos_enc.pe=100");
    EXPECT_EQ(
        short_tensor_error("encoder.layers.0.self_attn.linear_k.weight", 32),
        "fused qkv(encoder.layers.0.self_attn): encoder.layers.0.self_attn.linear_k.weight has 32 elements, "
        "expected 64");
    EXPECT_EQ(
        short_tensor_error("encoder.layers.0.self_attn.linear_v.bias", 4),
        "fused qkv(encoder.layers.0.self_attn): encoder.layers.0.self_attn.linear_v.bias has 4 elements, "
        "expected 8");
}

}  // namespace
}  // namespace korvel_test
