// Every ggml operation the speech library builds on exists in the pinned ggml and computes on the CPU
// backend the way the library relies on.
#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <ggml.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Builds a graph with `build`, fills its inputs, computes on the CPU and returns the output values.
class OpRunner {
  public:
    OpRunner() : backend_(ggml_backend_cpu_init()) {
        ggml_init_params params{ggml_tensor_overhead() * 64 + ggml_graph_overhead(), nullptr, true};
        ctx_ = ggml_init(params);
    }
    ~OpRunner() {
        if (buffer_) ggml_backend_buffer_free(buffer_);
        ggml_free(ctx_);
        ggml_backend_free(backend_);
    }

    ggml_tensor* input(ggml_type type, std::vector<int64_t> ne) {
        ggml_tensor* t = ggml_new_tensor(ctx_, type, static_cast<int>(ne.size()), ne.data());
        ggml_set_input(t);
        return t;
    }
    ggml_context* ctx() { return ctx_; }

    template <typename T>
    std::vector<T> compute(ggml_tensor* out,
                           const std::vector<std::pair<ggml_tensor*, std::vector<uint8_t>>>& data) {
        ggml_cgraph* graph = ggml_new_graph(ctx_);
        ggml_build_forward_expand(graph, out);
        buffer_ = ggml_backend_alloc_ctx_tensors(ctx_, backend_);
        for (const auto& [t, bytes] : data) ggml_backend_tensor_set(t, bytes.data(), 0, bytes.size());
        EXPECT_EQ(ggml_backend_graph_compute(backend_, graph), GGML_STATUS_SUCCESS);
        std::vector<T> values(ggml_nelements(out));
        ggml_backend_tensor_get(out, values.data(), 0, ggml_nbytes(out));
        return values;
    }

  private:
    ggml_backend_t backend_;
    ggml_context* ctx_;
    ggml_backend_buffer_t buffer_ = nullptr;
};

template <typename T>
std::vector<uint8_t> bytes_of(const std::vector<T>& values) {
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    return std::vector<uint8_t>(p, p + values.size() * sizeof(T));
}

std::vector<uint8_t> f16_bytes(const std::vector<float>& values) {
    std::vector<ggml_fp16_t> half(values.size());
    ggml_fp32_to_fp16_row(values.data(), half.data(), static_cast<int64_t>(values.size()));
    return bytes_of(half);
}

}  // namespace

TEST(GgmlOps, GetRowsAndSetRowsTakeI32Indices) {
    OpRunner r;
    ggml_tensor* table = r.input(GGML_TYPE_F32, {2, 3});
    ggml_tensor* ids = r.input(GGML_TYPE_I32, {2});
    ggml_tensor* rows = ggml_get_rows(r.ctx(), table, ids);
    EXPECT_EQ(r.compute<float>(
                  rows, {{table, bytes_of<float>({0, 1, 10, 11, 20, 21})}, {ids, bytes_of<int32_t>({2, 0})}}),
              (std::vector<float>{20, 21, 0, 1}));

    OpRunner s;
    ggml_tensor* dst = s.input(GGML_TYPE_F32, {2, 3});
    ggml_tensor* src = s.input(GGML_TYPE_F32, {2, 1});
    ggml_tensor* at = s.input(GGML_TYPE_I32, {1});
    ggml_tensor* set = ggml_set_rows(s.ctx(), dst, src, at);
    EXPECT_EQ(s.compute<float>(set, {{dst, bytes_of<float>({0, 0, 0, 0, 0, 0})},
                                     {src, bytes_of<float>({7, 8})},
                                     {at, bytes_of<int32_t>({1})}}),
              (std::vector<float>{0, 0, 7, 8, 0, 0}));
}

TEST(GgmlOps, DepthwiseConvolutions) {
    // ggml_conv_1d_dw: kernel (K, 1, C), data (T, C, 1): per-channel correlation.
    OpRunner r;
    ggml_tensor* k = r.input(GGML_TYPE_F16, {2, 1, 2});
    ggml_tensor* x = r.input(GGML_TYPE_F32, {4, 2, 1});
    ggml_tensor* y = ggml_conv_1d_dw(r.ctx(), k, x, 1, 0, 1);
    const auto out =
        r.compute<float>(y, {{k, f16_bytes({1, 1, 1, -1})}, {x, bytes_of<float>({1, 2, 3, 4, 1, 4, 9, 16})}});
    EXPECT_EQ(out, (std::vector<float>{3, 5, 7, -3, -5, -7}));

    // ggml_conv_2d_dw_direct and ggml_conv_2d_dw agree: kernel (KW, KH, 1, C), data (W, H, C, N).
    for (bool direct : {true, false}) {
        OpRunner d;
        ggml_tensor* k2 = d.input(GGML_TYPE_F32, {2, 2, 1, 1});
        ggml_tensor* x2 = d.input(direct ? GGML_TYPE_F32 : GGML_TYPE_F32, {3, 3, 1, 1});
        ggml_tensor* k_used = direct ? k2 : ggml_cast(d.ctx(), k2, GGML_TYPE_F16);
        ggml_tensor* y2 = direct ? ggml_conv_2d_dw_direct(d.ctx(), k_used, x2, 1, 1, 0, 0, 1, 1)
                                 : ggml_conv_2d_dw(d.ctx(), k_used, x2, 1, 1, 0, 0, 1, 1);
        const auto out2 = d.compute<float>(
            ggml_cont(d.ctx(), y2),
            {{k2, bytes_of<float>({1, 0, 0, 1})}, {x2, bytes_of<float>({1, 2, 3, 4, 5, 6, 7, 8, 9})}});
        EXPECT_EQ(out2, (std::vector<float>{6, 8, 12, 14})) << (direct ? "direct" : "im2col");
    }
}

TEST(GgmlOps, PadExtRollAndScaleBias) {
    OpRunner r;
    ggml_tensor* x = r.input(GGML_TYPE_F32, {3, 1});
    ggml_tensor* padded = ggml_pad_ext(r.ctx(), x, 1, 2, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(r.compute<float>(padded, {{x, bytes_of<float>({1, 2, 3})}}),
              (std::vector<float>{0, 1, 2, 3, 0, 0}));

    OpRunner s;
    ggml_tensor* y = s.input(GGML_TYPE_F32, {4});
    ggml_tensor* rolled = ggml_roll(s.ctx(), y, 1, 0, 0, 0);
    EXPECT_EQ(s.compute<float>(rolled, {{y, bytes_of<float>({1, 2, 3, 4})}}),
              (std::vector<float>{4, 1, 2, 3}));

    OpRunner t;
    ggml_tensor* z = t.input(GGML_TYPE_F32, {3});
    ggml_tensor* sb = ggml_scale_bias(t.ctx(), z, 2.0f, 0.5f);
    EXPECT_EQ(t.compute<float>(sb, {{z, bytes_of<float>({0, 1, -1})}}),
              (std::vector<float>{0.5f, 2.5f, -1.5f}));
}

TEST(GgmlOps, Im2colFramesAOneDimensionalSignal) {
    // Frames of length 3 with hop 2 and 1 sample of zero padding on each side.
    OpRunner r;
    ggml_tensor* kernel = r.input(GGML_TYPE_F32, {3, 1, 1});
    ggml_tensor* x = r.input(GGML_TYPE_F32, {5, 1, 1});
    ggml_tensor* frames = ggml_im2col(r.ctx(), kernel, x, 2, 0, 1, 0, 1, 0, false, GGML_TYPE_F32);
    ASSERT_EQ(frames->ne[0], 3);
    ASSERT_EQ(frames->ne[1], 3);
    EXPECT_EQ(r.compute<float>(frames,
                               {{kernel, bytes_of<float>({0, 0, 0})}, {x, bytes_of<float>({1, 2, 3, 4, 5})}}),
              (std::vector<float>{0, 1, 2, 2, 3, 4, 4, 5, 0}));
}

TEST(GgmlOps, ArgmaxPerRow) {
    OpRunner r;
    ggml_tensor* x = r.input(GGML_TYPE_F32, {3, 2});
    ggml_tensor* best = ggml_argmax(r.ctx(), x);
    EXPECT_EQ(r.compute<int32_t>(best, {{x, bytes_of<float>({0.1f, 0.9f, 0.2f, 5.0f, -1.0f, 4.0f})}}),
              (std::vector<int32_t>{1, 0}));
}
