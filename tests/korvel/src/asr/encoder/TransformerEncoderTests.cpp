// ctest-label: asr
// The post-norm transformer stack against a double-precision reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EncoderHarness.h"
#include "asr/encoder/transformer_encoder.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel_test {
namespace {

using ggml_runtime::TensorBag;
using korvel::asr::TransformerConfig;
using korvel::asr::TransformerEncoderModule;

constexpr int kHidden = 12, kInner = 20, kHeads = 3, kT = 5, kB = 2;

std::string write_model(const TempModelDir& dir, int blocks) {
    korvel::testmodels::GgufModelWriter w;
    korvel::testmodels::WeightSource src(17);
    auto linear = [&](const std::string& n, int in, int out) {
        w.add_tensor(n + ".weight", GGML_TYPE_F32, {in, out}, src.projection(int64_t(in) * out, in));
        w.add_tensor(n + ".bias", GGML_TYPE_F32, {out}, src.uniform(out, 0.1f));
    };
    auto norm = [&](const std::string& n) {
        w.add_tensor(n + ".weight", GGML_TYPE_F32, {kHidden}, src.gains(kHidden));
        w.add_tensor(n + ".bias", GGML_TYPE_F32, {kHidden}, src.uniform(kHidden, 0.1f));
    };
    for (int i = 0; i < blocks; ++i) {
        const std::string b = "transformer.layers." + std::to_string(i);
        for (const char* p : {"query_net", "key_net", "value_net", "out_projection"})
            linear(b + ".first_sub_layer." + p, kHidden, kHidden);
        norm(b + ".layer_norm_1");
        linear(b + ".second_sub_layer.dense_in", kHidden, kInner);
        linear(b + ".second_sub_layer.dense_out", kInner, kHidden);
        norm(b + ".layer_norm_2");
    }
    w.add_tensor("unused", GGML_TYPE_F32, {1}, {0.0f});
    const std::string path = dir.file("transformer.gguf");
    w.write(path);
    return path;
}

class Reference {
  public:
    explicit Reference(WeightFn w) : w_(std::move(w)) {}

    Frames linear(const Frames& x, const std::string& n, int in, int out) const {
        return reference_linear(w_, x, n, in, out, true);
    }
    Frames norm(const Frames& x, const std::string& n) const { return reference_layer_norm(w_, x, n); }
    Frames block(const Frames& x, const std::string& n, const std::vector<std::vector<double>>& mask) const {
        const int dk = kHidden / kHeads, t = int(x.size());
        const Frames q = linear(x, n + ".first_sub_layer.query_net", kHidden, kHidden);
        const Frames k = linear(x, n + ".first_sub_layer.key_net", kHidden, kHidden);
        const Frames v = linear(x, n + ".first_sub_layer.value_net", kHidden, kHidden);
        Frames ctx(size_t(t), std::vector<double>(kHidden, 0.0));
        for (int h = 0; h < kHeads; ++h)
            for (int i = 0; i < t; ++i) {
                std::vector<double> s(static_cast<size_t>(t), 0.0);
                for (int j = 0; j < t; ++j) {
                    for (int e = 0; e < dk; ++e) s[j] += q[i][h * dk + e] * k[j][h * dk + e];
                    s[j] = s[j] / std::sqrt(double(dk)) + (mask.empty() ? 0.0 : mask[i][j]);
                }
                const double mx = *std::max_element(s.begin(), s.end());
                double sum = 0;
                for (double& e : s) sum += (e = std::exp(e - mx));
                for (int j = 0; j < t; ++j)
                    for (int e = 0; e < dk; ++e) ctx[i][h * dk + e] += s[j] / sum * v[j][h * dk + e];
            }
        Frames a = linear(ctx, n + ".first_sub_layer.out_projection", kHidden, kHidden);
        for (int i = 0; i < t; ++i)
            for (int e = 0; e < kHidden; ++e) a[i][e] += x[i][e];
        const Frames h1 = norm(a, n + ".layer_norm_1");
        Frames f = linear(h1, n + ".second_sub_layer.dense_in", kHidden, kInner);
        for (auto& r : f)
            for (double& e : r) e = std::max(0.0, e);
        f = linear(f, n + ".second_sub_layer.dense_out", kInner, kHidden);
        for (int i = 0; i < t; ++i)
            for (int e = 0; e < kHidden; ++e) f[i][e] += h1[i][e];
        return norm(f, n + ".layer_norm_2");
    }

  private:
    WeightFn w_;
};

WeightFn weights_of(const std::string& path) {
    auto reader = std::make_shared<ggml_runtime::GGUFLoader>(path);
    return [reader](const std::string& name) {
        const int64_t n = reader->get_tensor_n_elements(name);
        const float* p = reader->get_tensor_file_data(name, size_t(n) * sizeof(float));
        return std::vector<double>(p, p + n);
    };
}

TEST(TransformerEncoder, BlocksWithAndWithoutASharedMaskMatchTheReference) {
    TempModelDir dir;
    const std::string path = write_model(dir, 2);
    TransformerEncoderModule enc("transformer", TransformerConfig{2, kHidden, kInner, kHeads});
    size_t bag_size = 0;
    BlockRunner runner(path, {&enc}, [&](auto* s, TensorBag in, auto* g) {
        TensorBag out = enc.build_graph(s, in, g);
        bag_size = out.tensor_count();
        TensorBag first;
        first.add_tensor(out.get_tensor(0));
        return first;
    });
    const std::vector<float> x = random_floats(size_t(kHidden) * kT * kB, 4, 1.0f);
    std::vector<float> mask(size_t(kT) * kT, 0.0f);
    std::vector<std::vector<double>> ref_mask(kT, std::vector<double>(kT, 0.0));
    for (int q = 0; q < kT; ++q)
        for (int k = q + 2; k < kT; ++k) mask[size_t(q) * kT + k] = -1e9f, ref_mask[q][k] = -1e9;
    Reference ref(weights_of(path));
    for (bool masked : {false, true}) {
        std::vector<HostInput> in = {{"x", x, {}, {kHidden, kT, kB}}};
        if (masked) in.push_back({"mask", mask, {}, {kT, kT, 1, 1}});
        const auto out = runner.run(in, 1, x.size());
        EXPECT_EQ(bag_size, masked ? 2u : 1u);
        for (int b = 0; b < kB; ++b) {
            Frames want = sequence(x, kHidden, kT, b);
            for (int i = 0; i < 2; ++i)
                want = ref.block(want, "transformer.layers." + std::to_string(i),
                                 masked ? ref_mask : decltype(ref_mask){});
            EXPECT_LT(relative_error(sequence(out[0].values, kHidden, kT, b), want), 1e-4)
                << "masked " << masked;
        }
    }
}

TEST(TransformerEncoder, NoBlocksReturnsTheInputBag) {
    TransformerEncoderModule enc("transformer", TransformerConfig{0, kHidden, kInner, kHeads});
    TensorBag in;
    in.add_tensor({reinterpret_cast<ggml_tensor*>(0x1), nullptr});
    const TensorBag out = enc.build_graph(nullptr, in, nullptr);
    ASSERT_EQ(out.tensor_count(), 1u);
    EXPECT_EQ(out.get_tensor(0).tensor, in.get_tensor(0).tensor);
}

}  // namespace
}  // namespace korvel_test
