// The general layers against plain double-precision loops.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RuntimeTestSupport.h"
#include "gguf/GgufFixture.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/session.h"

using namespace ggml_runtime;
using korvel_test::GgufWriter;
using korvel_test::random_values;

namespace {

struct LayerRun {
    std::vector<float> values;
    int64_t ne[4];
};

class LayerTest : public ::testing::Test {
  protected:
    // Writes the weights, sets a session up with `layer` as root and runs it on x.
    LayerRun run(Module& layer, const std::function<void(GgufWriter&)>& weights, const std::vector<float>& x,
                 std::vector<int64_t> shape) {
        GgufWriter writer;
        weights(writer);
        const std::string path = dir_.file("layer" + std::to_string(files_++) + ".gguf");
        writer.write(path);
        loader_ = std::make_unique<GGUFLoader>(path);
        session_ = std::make_unique<Session>(korvel_test::cpu_manager(), &layer, loader_.get());
        session_->setup();
        return run_again(x, std::move(shape));
    }

    LayerRun run_again(const std::vector<float>& x, std::vector<int64_t> shape) {
        std::vector<float> out(1 << 16);
        std::vector<Session::Output> outputs{korvel_test::host_output(0, out)};
        session_->run({korvel_test::host_input("x", x, std::move(shape))}, outputs);
        LayerRun r;
        std::copy_n(outputs[0].ne, 4, r.ne);
        out.resize(static_cast<size_t>(r.ne[0] * r.ne[1] * r.ne[2] * r.ne[3]));
        r.values = std::move(out);
        return r;
    }

    korvel_test::QuietLog quiet_;
    korvel_test::TempDir dir_;
    int files_ = 0;
    std::unique_ptr<GGUFLoader> loader_;
    std::unique_ptr<Session> session_;
};

double f16(double v) {
    return ggml_fp16_to_fp32(ggml_fp32_to_fp16(static_cast<float>(v)));
}

void expect_near_all(const std::vector<float>& actual, const std::vector<double>& expected,
                     double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

// y[b][o][t] = sum_i,k W[o][i][k] * x[b][i][t*s + k*d - p] (+ bias), with time fastest in memory.
std::vector<double> naive_conv1d(const std::vector<float>& x, int T, int Cin, int B,
                                 const std::vector<float>& w, int K, int Cout, int s, int p, int d,
                                 const std::vector<float>* bias, bool depthwise) {
    const int Tout = (T + 2 * p - d * (K - 1) - 1) / s + 1;
    std::vector<double> y(static_cast<size_t>(Tout) * Cout * B, 0.0);
    for (int b = 0; b < B; ++b)
        for (int o = 0; o < Cout; ++o)
            for (int t = 0; t < Tout; ++t) {
                double acc = bias ? (*bias)[o] : 0.0;
                for (int k = 0; k < K; ++k) {
                    const int src = t * s + k * d - p;
                    if (src < 0 || src >= T) continue;
                    if (depthwise) {
                        acc += f16(w[o * K + k]) * f16(x[(b * Cin + o) * T + src]);
                    } else {
                        for (int i = 0; i < Cin; ++i)
                            acc += f16(w[(o * Cin + i) * K + k]) * f16(x[(b * Cin + i) * T + src]);
                    }
                }
                y[(b * Cout + o) * Tout + t] = acc;
            }
    return y;
}

}  // namespace

TEST_F(LayerTest, Conv1DWithKernelAboveOneOverBatchesMatchesTheReference) {
    // More than one window per batch is where a product laid out the wrong way round interleaves the
    // windows' outputs.
    struct Case {
        int T, Cin, Cout, K, s, p, d, B;
    };
    const Case cases[] = {
        {9, 3, 2, 3, 2, 1, 1, 1},
        {9, 3, 2, 3, 2, 1, 1, 3},
        {11, 2, 4, 3, 1, 2, 2, 2},
        {7, 4, 3, 5, 1, 0, 1, 4},
    };
    uint32_t seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE("T=" + std::to_string(c.T) + " K=" + std::to_string(c.K) + " s=" + std::to_string(c.s) +
                     " p=" + std::to_string(c.p) + " d=" + std::to_string(c.d) + " B=" + std::to_string(c.B));
        const auto w = random_values(c.K * c.Cin * c.Cout, seed++), b = random_values(c.Cout, seed++),
                   x = random_values(c.T * c.Cin * c.B, seed++);
        Conv1D conv("c", c.Cin, c.Cout, c.K, c.s, c.p, c.d, true, false);
        const LayerRun batched =
            run(conv,
                [&](GgufWriter& g) {
                    g.add_f32("c.weight", {c.K, c.Cin, c.Cout}, w).add_f32("c.bias", {c.Cout}, b);
                },
                x, {c.T, c.Cin, c.B});
        const int Tout = (c.T + 2 * c.p - c.d * (c.K - 1) - 1) / c.s + 1;
        EXPECT_EQ(batched.ne[0], Tout);
        EXPECT_EQ(batched.ne[1], c.Cout);
        EXPECT_EQ(batched.ne[2], c.B);
        expect_near_all(batched.values,
                        naive_conv1d(x, c.T, c.Cin, c.B, w, c.K, c.Cout, c.s, c.p, c.d, &b, false), 2e-2);
        // A window's output does not depend on the windows run with it.
        const size_t in_size = size_t(c.T) * c.Cin, out_size = size_t(Tout) * c.Cout;
        for (int i = 0; i < c.B && c.B > 1; ++i) {
            const std::vector<float> one(x.begin() + i * in_size, x.begin() + (i + 1) * in_size);
            const LayerRun single = run_again(one, {c.T, c.Cin, 1});
            ASSERT_EQ(single.values.size(), out_size);
            for (size_t j = 0; j < out_size; ++j)
                EXPECT_FLOAT_EQ(single.values[j], batched.values[i * out_size + j]) << "window " << i;
        }
    }
}

TEST_F(LayerTest, PointwiseConv1DKeepsTheFileTypeAndAcceptsA3DFileShape) {
    const int T = 5, Cin = 4, Cout = 3;
    const auto w = random_values(Cin * Cout, 4), x = random_values(T * Cin * 2, 5);
    Conv1D conv("pw", Cin, Cout, 1, 1, 0, 1, false, false);
    const LayerRun r = run(conv,
                           [&](GgufWriter& g) {
                               g.add_f32("pw.weight", {Cin, Cout, 1}, w);
                           },
                           x, {T, Cin, 2});
    EXPECT_EQ(session_->weights->get_tensor_by_name("pw.weight").tensor->type, GGML_TYPE_F32);
    std::vector<double> expected(static_cast<size_t>(T) * Cout * 2);
    for (int b = 0; b < 2; ++b)
        for (int o = 0; o < Cout; ++o)
            for (int t = 0; t < T; ++t) {
                double acc = 0;
                for (int i = 0; i < Cin; ++i) acc += double(w[o * Cin + i]) * x[(b * Cin + i) * T + t];
                expected[(b * Cout + o) * T + t] = acc;
            }
    expect_near_all(r.values, expected, 1e-4);
}

TEST_F(LayerTest, DepthwiseConv1DOverABatchEqualsSeparateRuns) {
    const int T = 8, C = 3, K = 3, B = 3;
    const auto w = random_values(K * C, 6), b = random_values(C, 7), x = random_values(T * C * B, 8);
    Conv1D conv("dw", C, C, K, 1, 1, 1, true, true);
    const LayerRun batched = run(conv,
                                 [&](GgufWriter& g) {
                                     g.add_f32("dw.weight", {K, 1, C}, w).add_f32("dw.bias", {C}, b);
                                 },
                                 x, {T, C, B});
    EXPECT_EQ(batched.ne[2], B);
    const std::vector<double> expected = naive_conv1d(x, T, C, B, w, K, C, 1, 1, 1, &b, true);
    expect_near_all(batched.values, expected, 2e-2);
    for (int i = 0; i < B; ++i) {
        const std::vector<float> one(x.begin() + i * T * C, x.begin() + (i + 1) * T * C);
        const LayerRun single = run_again(one, {T, C, 1});
        for (int j = 0; j < T * C; ++j) EXPECT_FLOAT_EQ(single.values[j], batched.values[i * T * C + j]);
    }
}

TEST_F(LayerTest, Conv2DAndDepthwiseConv2D) {
    const int W = 5, H = 4, Cin = 2, Cout = 3, K = 3, s = 1, p = 1;
    const auto w = random_values(K * K * Cin * Cout, 9), b = random_values(Cout, 10),
               x = random_values(W * H * Cin, 11);
    Conv2D conv("c2", Cin, Cout, K, s, p, 1);
    const LayerRun r =
        run(conv,
            [&](GgufWriter& g) {
                g.add_f32("c2.weight", {K, K, Cin, Cout}, w).add_f32("c2.bias", {1, 1, Cout, 1}, b);
            },
            x, {W, H, Cin, 1});
    std::vector<double> expected(static_cast<size_t>(W) * H * Cout);
    for (int o = 0; o < Cout; ++o)
        for (int oy = 0; oy < H; ++oy)
            for (int ox = 0; ox < W; ++ox) {
                double acc = b[o];
                for (int i = 0; i < Cin; ++i)
                    for (int ky = 0; ky < K; ++ky)
                        for (int kx = 0; kx < K; ++kx) {
                            const int sx = ox + kx - p, sy = oy + ky - p;
                            if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
                            acc += f16(w[((o * Cin + i) * K + ky) * K + kx]) * f16(x[(i * H + sy) * W + sx]);
                        }
                expected[(o * H + oy) * W + ox] = acc;
            }
    expect_near_all(r.values, expected, 3e-2);

    const auto wd = random_values(K * K * Cin, 12), bd = random_values(Cin, 13);
    Conv2DDW dw("d2", Cin, Cin, K, 1, 1, 1);
    const LayerRun rd =
        run(dw,
            [&](GgufWriter& g) {
                g.add_f32("d2.weight", {K, K, 1, Cin}, wd).add_f32("d2.bias", {1, 1, Cin, 1}, bd);
            },
            x, {W, H, Cin, 1});
    std::vector<double> expected_dw(static_cast<size_t>(W) * H * Cin);
    for (int c = 0; c < Cin; ++c)
        for (int oy = 0; oy < H; ++oy)
            for (int ox = 0; ox < W; ++ox) {
                double acc = bd[c];
                for (int ky = 0; ky < K; ++ky)
                    for (int kx = 0; kx < K; ++kx) {
                        const int sx = ox + kx - 1, sy = oy + ky - 1;
                        if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
                        acc += f16(wd[(c * K + ky) * K + kx]) * f16(x[(c * H + sy) * W + sx]);
                    }
                expected_dw[(c * H + oy) * W + ox] = acc;
            }
    expect_near_all(rd.values, expected_dw, 3e-2);
}

TEST_F(LayerTest, LinearWithBias) {
    const int In = 6, Out = 4, N = 3;
    const auto w = random_values(In * Out, 14), b = random_values(Out, 15), x = random_values(In * N, 16);
    Linear linear("fc", In, Out, true);
    const LayerRun r = run(linear,
                           [&](GgufWriter& g) {
                               g.add_f32("fc.weight", {In, Out}, w).add_f32("fc.bias", {Out}, b);
                           },
                           x, {In, N});
    std::vector<double> expected(static_cast<size_t>(Out) * N);
    for (int n = 0; n < N; ++n)
        for (int o = 0; o < Out; ++o) {
            double acc = b[o];
            for (int i = 0; i < In; ++i) acc += double(w[o * In + i]) * x[n * In + i];
            expected[n * Out + o] = acc;
        }
    expect_near_all(r.values, expected, 1e-4);
}

TEST_F(LayerTest, NormsMatchTheirFormulas) {
    const int D = 8, N = 3;
    const auto w = random_values(D, 17), b = random_values(D, 18), x = random_values(D * N, 19, 3.0f);
    const int64_t shape[4] = {D, 1, 1, 1};
    LayerNorm norm("ln", shape);
    const LayerRun r = run(
        norm, [&](GgufWriter& g) { g.add_f32("ln.weight", {D}, w).add_f32("ln.bias", {D}, b); }, x, {D, N});
    std::vector<double> expected(static_cast<size_t>(D) * N);
    for (int n = 0; n < N; ++n) {
        double mean = 0, var = 0;
        for (int i = 0; i < D; ++i) mean += x[n * D + i];
        mean /= D;
        for (int i = 0; i < D; ++i) var += (x[n * D + i] - mean) * (x[n * D + i] - mean);
        var /= D;
        for (int i = 0; i < D; ++i)
            expected[n * D + i] = (x[n * D + i] - mean) / std::sqrt(var + 1e-5) * w[i] + b[i];
    }
    expect_near_all(r.values, expected, 1e-4);

    const int T = 5, C = 3, B = 2;
    const auto mean = random_values(C, 20), var = random_values(C, 21), g = random_values(C, 22),
               beta = random_values(C, 23);
    std::vector<float> positive_var(C);
    for (int c = 0; c < C; ++c) positive_var[c] = std::fabs(var[c]) + 0.1f;
    const auto xb = random_values(T * C * B, 24);
    BatchNorm1d bn("bn", C, true);
    const LayerRun rb = run(bn,
                            [&](GgufWriter& f) {
                                f.add_f32("bn.weight", {1, C}, g)
                                    .add_f32("bn.bias", {1, C}, beta)
                                    .add_f32("bn.running_mean", {1, C}, mean)
                                    .add_f32("bn.running_var", {1, C}, positive_var);
                            },
                            xb, {T, C, B});
    std::vector<double> expected_bn(xb.size());
    for (int bb = 0; bb < B; ++bb)
        for (int c = 0; c < C; ++c)
            for (int t = 0; t < T; ++t) {
                const size_t i = (bb * C + c) * T + t;
                expected_bn[i] =
                    (xb[i] - mean[c]) / std::sqrt(double(positive_var[c]) + 1e-5) * g[c] + beta[c];
            }
    expect_near_all(rb.values, expected_bn, 1e-4);
}

TEST_F(LayerTest, ReluKeepsAWeightLeafIntactAlsoThroughViews) {
    // The activation may write in place only over computed values: a weight seen through a reshape or
    // a view still owns that storage, and the next run would read the rectified values.
    using Shape = std::function<ggml_tensor*(ggml_context*, ggml_tensor*)>;
    class ReluOfWeight : public Module {
      public:
        explicit ReluOfWeight(Shape shape) : shape_(std::move(shape)) {}
        void define_tensors(Session* s) override { s->weights->create_tensor_1d("w", GGML_TYPE_F32, 4); }
        void set_data(Session* s) override { s->load_weight("w"); }
        TensorBag build_graph(Session* s, TensorBag, TensorContainer* g) override {
            ggml_bf_tensor w = s->weights->get_tensor_by_name("w");
            w.tensor = shape_(g->get_ctx_of_buffer_type(w.buft).ctx, w.tensor);
            TensorBag in;
            in.add_tensor(w);
            return relu_.build_graph(s, in, g);
        }

      private:
        Shape shape_;
        ReLU relu_{"relu"};
    };
    struct Row {
        const char* what;
        Shape shape;
    };
    const Row rows[] = {
        {"plain leaf", [](ggml_context*, ggml_tensor* w) { return w; }},
        {"reshaped", [](ggml_context* c, ggml_tensor* w) { return ggml_reshape_2d(c, w, 2, 2); }},
        {"view", [](ggml_context* c, ggml_tensor* w) { return ggml_view_1d(c, w, 4, 0); }},
        {"view of a reshape",
         [](ggml_context* c, ggml_tensor* w) { return ggml_view_1d(c, ggml_reshape_2d(c, w, 2, 2), 4, 0); }},
    };
    const std::vector<float> w{-1, 2, -3, 4};
    for (const Row& r : rows) {
        ReluOfWeight module(r.shape);
        const LayerRun first = run(module, [&](GgufWriter& g) { g.add_f32("w", {4}, w); }, {0}, {1});
        EXPECT_EQ(first.values, (std::vector<float>{0, 2, 0, 4})) << r.what;
        std::vector<float> stored(4);
        session_->read_model_tensor("w", stored.data(), 16);
        EXPECT_EQ(stored, w) << r.what << ": the weight is not overwritten by the activation";
    }
}

TEST_F(LayerTest, SequenceRunsChildrenInOrder) {
    const int In = 3, Out = 2;
    const auto w = random_values(In * Out, 25);
    SequenceModule empty("empty");
    TensorBag nothing;
    EXPECT_EQ(empty.build_graph(nullptr, nothing, nullptr).tensor_count(), 0u);

    SequenceModule seq("seq");
    seq.add(std::make_unique<Linear>("fc", In, Out, false));
    seq.add(std::make_unique<ReLU>("act"));
    EXPECT_EQ(seq.size(), 2u);
    const std::vector<float> x{1, -1, 2};
    const LayerRun r = run(seq, [&](GgufWriter& g) { g.add_f32("fc.weight", {In, Out}, w); }, x, {In});
    for (int o = 0; o < Out; ++o) {
        double acc = 0;
        for (int i = 0; i < In; ++i) acc += double(w[o * In + i]) * x[i];
        EXPECT_NEAR(r.values[o], std::max(acc, 0.0), 1e-5);
    }
}

TEST_F(LayerTest, LoadTimeTypeChecks) {
    const auto w = random_values(6, 26);
    Linear linear("fc", 3, 2, true);
    try {
        run(linear,
            [&](GgufWriter& g) {
                g.add_f32("fc.weight", {3, 2}, w).add_f16("fc.bias", {2}, {1, 2});
            },
            {1, 2, 3}, {3});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "linear(fc) bias fc.bias is not f32 (got type 1)");
    }
    const int64_t shape[4] = {2, 1, 1, 1};
    LayerNorm norm("ln", shape);
    try {
        run(norm,
            [&](GgufWriter& g) {
                g.add_f16("ln.weight", {2}, {1, 1}).add_f32("ln.bias", {2}, {0, 0});
            },
            {1, 2}, {2});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "layer norm(ln) weight ln.weight or bias ln.bias is not f32 (got types 1/0)");
    }
    BatchNorm1d plain("bn", 2, false);
    try {
        run(plain, [](GgufWriter& g) { g.set_u32("x", 1); }, {1, 2}, {1, 2});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "BatchNorm1d without affine is not supported");
    }
    Linear missing("absent", 3, 2, false);
    try {
        run(missing, [](GgufWriter& g) { g.set_u32("x", 1); }, {1, 2, 3}, {3});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tensor not found: absent.weight");
    }
}

TEST(CachedQ8Input, ReturnsTheInputUnchanged) {
    ggml_tensor fake{};
    EXPECT_EQ(cached_q8_input(nullptr, nullptr, ggml_bf_tensor{}, &fake), &fake);
}

TEST_F(LayerTest, LinearAddsItsBiasInPlaceExceptForBatchedBf16OnAGpu) {
    const int In = 4, Out = 3;
    Linear linear("fc", In, Out, true);
    const std::vector<float> w(In * Out, 0.5f), b(Out, 1.0f), x(In * 2 * 2, 1.0f);
    const LayerRun r = run(linear,
                           [&](GgufWriter& g) {
                               g.add_bf16("fc.weight", {In, Out}, w).add_f32("fc.bias", {Out}, b);
                           },
                           x, {In, 2, 2});
    for (float v : r.values) EXPECT_FLOAT_EQ(v, 3.0f);

    auto output_of = [&](bool use_gpu, std::vector<int64_t> shape) {
        session_->params.use_gpu = use_gpu;
        TensorContainer graph(korvel_test::cpu_manager().get_buft_list(), {});
        TensorBag in;
        in.add_tensor(graph.create_tensor_4d("x", GGML_TYPE_F32, shape[0], shape[1], shape[2], shape[3]));
        return linear.build_graph(session_.get(), in, &graph).get_tensor(0).tensor->view_src;
    };
    EXPECT_EQ(output_of(true, {In, 2, 2, 1}), nullptr)
        << "a fresh tensor for a batched BF16 product on a GPU";
    EXPECT_EQ(output_of(true, {In, 2, 1, 3}), nullptr);
    EXPECT_NE(output_of(true, {In, 2, 1, 1}), nullptr) << "one matrix: in place";
    EXPECT_NE(output_of(false, {In, 2, 2, 1}), nullptr) << "on the CPU: in place";
}
