// ctest-label: asr
// The predictor, joint and prompt fusion networks against naive double-precision references. No real
// transducer weights exist here: the gate order (i, f, g, o), the token logits before the duration
// logits and the pairing of frame groups with predictor rows follow the model-file description.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EncoderHarness.h"
#include "asr/model/rnnt_networks.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel_test {
namespace {

using ggml_runtime::TensorBag;
using korvel::asr::RnntConfig;

// Weights written to a file and kept for the reference.
class NetworkFile {
  public:
    explicit NetworkFile(uint64_t seed) : src_(seed) {}
    void linear(const std::string& name, int in, int out) {
        matrix(name + ".weight", in, out, 0.5f);
        tensors_[name + ".bias"] = src_.uniform(out, 0.3f);
        shapes_[name + ".bias"] = {out};
    }
    void matrix(const std::string& name, int in, int out, float scale) {
        tensors_[name] = src_.uniform(int64_t(in) * out, scale);
        shapes_[name] = {in, out};
    }
    std::string write(const TempModelDir& dir) {
        korvel::testmodels::GgufModelWriter w;
        for (const auto& [name, data] : tensors_) w.add_tensor(name, GGML_TYPE_F32, shapes_[name], data);
        const std::string path = dir.file("net.gguf");
        w.write(path);
        return path;
    }
    const std::vector<float>& t(const std::string& name) const { return tensors_.at(name); }

    // y = W x + b for a Linear named `name`.
    std::vector<double> apply(const std::string& name, const std::vector<double>& x) const {
        const auto& w = t(name + ".weight");
        const auto& b = t(name + ".bias");
        const size_t in = x.size(), out = b.size();
        std::vector<double> y(out);
        for (size_t o = 0; o < out; ++o) {
            double s = b[o];
            for (size_t i = 0; i < in; ++i) s += double(w[o * in + i]) * x[i];
            y[o] = s;
        }
        return y;
    }

  private:
    korvel::testmodels::WeightSource src_;
    std::map<std::string, std::vector<float>> tensors_;
    std::map<std::string, std::vector<int64_t>> shapes_;
};

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

std::vector<double> column(const std::vector<float>& data, size_t rows, size_t col) {
    return std::vector<double>(data.begin() + long(col * rows), data.begin() + long((col + 1) * rows));
}

void expect_close(const float* got, const std::vector<double>& want, double tol, const std::string& what) {
    double scale = 1.0;
    for (double v : want) scale = std::max(scale, std::abs(v));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol * scale) << what << " [" << i << "]";
}

int32_t as_id(float f) {
    int32_t id;
    std::memcpy(&id, &f, sizeof id);
    return id;
}

RnntConfig small_config() {
    RnntConfig c;
    c.enc_dim = 8;
    c.vocab_size = 11;
    c.blank_id = 10;
    c.pred_embed_dim = 6;
    c.pred_hidden = 5;
    c.pred_num_layers = 2;
    c.joint_dim = 7;
    return c;
}

void add_predictor(NetworkFile& f, const RnntConfig& c) {
    f.matrix("decoder.prediction.embed.weight", c.pred_embed_dim, c.vocab_size, 1.0f);
    for (int l = 0; l < c.pred_num_layers; ++l) {
        f.linear("decoder.prediction.dec_rnn.lstm.ih_l" + std::to_string(l), l == 0 ? c.pred_embed_dim : c.pred_hidden,
                 4 * c.pred_hidden);
        f.linear("decoder.prediction.dec_rnn.lstm.hh_l" + std::to_string(l), c.pred_hidden, 4 * c.pred_hidden);
    }
}

void add_joint(NetworkFile& f, const RnntConfig& c) {
    f.linear("joint.enc", c.enc_dim, c.joint_dim);
    f.linear("joint.pred", c.pred_hidden, c.joint_dim);
    f.linear("joint.joint_net.2", c.joint_dim, c.vocab_size + int(c.durations.size()));
}

TEST(RnntNetworks, PredictorLstmStackMatchesTheReference) {
    const RnntConfig c = small_config();
    const int b = 3, h = c.pred_hidden;
    NetworkFile file(21);
    add_predictor(file, c);
    TempModelDir dir;
    const std::string path = file.write(dir);
    korvel::asr::RnntPredictorModule pred("rnnt_predictor", c);
    BlockRunner runner(path, {&pred}, [&](auto* s, TensorBag in, auto* g) { return pred.build_graph(s, in, g); });

    const std::vector<int32_t> ids{3, 0, 10};
    std::vector<HostInput> inputs{{"ids", {}, ids, {b}}};
    std::vector<std::vector<float>> states;
    for (int k = 0; k < 2 * c.pred_num_layers; ++k) {
        states.push_back(random_floats(size_t(h) * b, 40 + k, 0.8f));
        inputs.push_back({"state" + std::to_string(k), states.back(), {}, {h, b}});
    }
    const auto out = runner.run(inputs, 1 + 2 * c.pred_num_layers, size_t(h) * b);

    const auto& embed = file.t("decoder.prediction.embed.weight");
    for (int r = 0; r < b; ++r) {
        std::vector<double> x(embed.begin() + ids[r] * c.pred_embed_dim, embed.begin() + (ids[r] + 1) * c.pred_embed_dim);
        for (int l = 0; l < c.pred_num_layers; ++l) {
            const auto hp = column(states[size_t(2 * l)], size_t(h), size_t(r));
            const auto cp = column(states[size_t(2 * l + 1)], size_t(h), size_t(r));
            const auto gi = file.apply("decoder.prediction.dec_rnn.lstm.ih_l" + std::to_string(l), x);
            const auto gh = file.apply("decoder.prediction.dec_rnn.lstm.hh_l" + std::to_string(l), hp);
            std::vector<double> hn(static_cast<size_t>(h)), cn(static_cast<size_t>(h));
            for (int j = 0; j < h; ++j) {
                const double i = sigmoid(gi[size_t(j)] + gh[size_t(j)]);
                const double f = sigmoid(gi[size_t(h + j)] + gh[size_t(h + j)]);
                const double g = std::tanh(gi[size_t(2 * h + j)] + gh[size_t(2 * h + j)]);
                const double o = sigmoid(gi[size_t(3 * h + j)] + gh[size_t(3 * h + j)]);
                cn[size_t(j)] = f * cp[size_t(j)] + i * g;
                hn[size_t(j)] = o * std::tanh(cn[size_t(j)]);
            }
            expect_close(&out[size_t(1 + 2 * l)].values[size_t(r * h)], hn, 1e-4, "h" + std::to_string(l));
            expect_close(&out[size_t(2 + 2 * l)].values[size_t(r * h)], cn, 1e-4, "c" + std::to_string(l));
            x = hn;
        }
        expect_close(&out[0].values[size_t(r * h)], x, 1e-4, "output");
    }

    // Two layers need five inputs; four fail while the graph is built.
    inputs.pop_back();
    try {
        runner.run(inputs, 1, size_t(h) * b);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "RnntPredictorModule: missing inputs");
    }
}

// Logits of the joint for projected frames E [J, N] paired group-wise with projected predictor rows.
std::vector<double> joint_reference(const NetworkFile& file, const std::vector<float>& e, const std::vector<float>& p,
                                    int j, int n, int rows, int frame) {
    const int row = frame / (n / rows);
    std::vector<double> hidden(static_cast<size_t>(j));
    for (int k = 0; k < j; ++k) hidden[size_t(k)] = std::max(0.0, double(e[size_t(frame * j + k)]) + p[size_t(row * j + k)]);
    return file.apply("joint.joint_net.2", hidden);
}

TEST(RnntNetworks, JointTailPairsFrameGroupsWithTheirPredictorRows) {
    const RnntConfig c = small_config();
    const int j = c.joint_dim, n = 6, v = c.vocab_size;
    NetworkFile file(22);
    add_joint(file, c);
    TempModelDir dir;
    const std::string path = file.write(dir);
    korvel::asr::RnntJointModule joint("rnnt_joint", c);
    // Graphs are cached by input signature, so the argmax form gets its own input name.
    BlockRunner runner(path, {&joint}, [&](auto* s, TensorBag in, auto* g) {
        const bool argmax = std::string(in.get_tensor(0).tensor->name) == "enc.argmax";
        return joint.build_joint_tail(s, in.get_tensor(0), in.get_tensor(1), g, argmax, nullptr);
    });
    const auto e = random_floats(size_t(j) * n, 50, 1.0f);
    for (int rows : {1, 3}) {
        const auto p = random_floats(size_t(j) * rows, 51 + rows, 1.0f);
        const std::vector<int64_t> pshape = rows == 1 ? std::vector<int64_t>{j, 1} : std::vector<int64_t>{j, 1, rows};
        const auto logits = runner.run({{"enc", e, {}, {j, n}}, {"pred", p, {}, pshape}}, 1, size_t(v) * n);
        const auto ids = runner.run({{"enc.argmax", e, {}, {j, n}}, {"pred", p, {}, pshape}}, 1, size_t(n));
        ASSERT_EQ(ids[0].ne[0], n);
        for (int f = 0; f < n; ++f) {
            const auto want = joint_reference(file, e, p, j, n, rows, f);
            expect_close(&logits[0].values[size_t(f * v)], want, 1e-4, "rows " + std::to_string(rows));
            const int best = int(std::max_element(want.begin(), want.end()) - want.begin());
            EXPECT_EQ(as_id(ids[0].values[size_t(f)]), best) << "rows " << rows << " frame " << f;
        }
    }
}

TEST(RnntNetworks, TdtJointGivesTokenAndDurationArgmaxAndRefusesABias) {
    RnntConfig c = small_config();
    c.vocab_size = 1025;
    c.blank_id = 1024;
    c.durations = {0, 1, 2, 3, 4};
    const int j = c.joint_dim, n = 4;
    NetworkFile file(23);
    add_joint(file, c);
    TempModelDir dir;
    const std::string path = file.write(dir);
    korvel::asr::RnntJointModule joint("rnnt_joint", c);
    BlockRunner runner(path, {&joint}, [&](auto* s, TensorBag in, auto* g) {
        const bool argmax = std::string(in.get_tensor(0).tensor->name) == "enc.argmax";
        const bool bias = in.tensor_count() > 2;
        const ggml_runtime::ggml_bf_tensor b = bias ? in.get_tensor(2) : ggml_runtime::ggml_bf_tensor{};
        return joint.build_joint_tail(s, in.get_tensor(0), in.get_tensor(1), g, argmax, bias ? &b : nullptr);
    });
    const auto e = random_floats(size_t(j) * n, 60, 1.0f);
    const auto p = random_floats(size_t(j), 61, 1.0f);
    const auto logits = runner.run({{"enc", e, {}, {j, n}}, {"pred", p, {}, {j, 1}}}, 1, size_t(1030) * n);
    EXPECT_EQ(logits[0].ne[0], 1030);
    const auto out = runner.run({{"enc.argmax", e, {}, {j, n}}, {"pred", p, {}, {j, 1}}}, 2, size_t(n));
    for (int f = 0; f < n; ++f) {
        const auto want = joint_reference(file, e, p, j, n, 1, f);
        const int token = int(std::max_element(want.begin(), want.begin() + 1025) - want.begin());
        const int dur = int(std::max_element(want.begin() + 1025, want.end()) - want.begin()) - 1025;
        EXPECT_EQ(as_id(out[0].values[size_t(f)]), token);
        EXPECT_EQ(as_id(out[1].values[size_t(f)]), dur);
    }
    try {
        runner.run({{"enc.argmax", e, {}, {j, n}}, {"pred", p, {}, {j, 1}}, {"bias", std::vector<float>(1030), {}, {1030, 1, 1}}},
                   1, size_t(n));
        FAIL() << "no error";
    } catch (const std::runtime_error& err) {
        EXPECT_STREQ(err.what(), "TDT joint logit bias is not supported");
    }
}

TEST(RnntNetworks, PromptFusionMatchesTheReference) {
    const int m = 8, prompts = 3, frames = 5;
    NetworkFile file(24);
    file.linear("prompt_kernel.0", m + prompts, 2 * m);
    file.linear("prompt_kernel.2", 2 * m, m);
    TempModelDir dir;
    const std::string path = file.write(dir);
    korvel::asr::PromptFusionModule fusion(m, prompts);
    BlockRunner runner(path, {&fusion}, [&](auto* s, TensorBag in, auto* g) { return fusion.build_graph(s, in, g); });
    const auto x = random_floats(size_t(m) * frames, 70, 1.0f);
    std::vector<float> prompt(size_t(prompts) * frames, 0.0f);
    for (int f = 0; f < frames; ++f) prompt[size_t(f * prompts + f % prompts)] = 1.0f;
    const auto out = runner.run({{"x", x, {}, {m, frames}}, {"prompt", prompt, {}, {prompts, frames}}}, 1,
                                size_t(m) * frames);
    for (int f = 0; f < frames; ++f) {
        std::vector<double> joined = column(x, size_t(m), size_t(f));
        for (int k = 0; k < prompts; ++k) joined.push_back(prompt[size_t(f * prompts + k)]);
        auto hidden = file.apply("prompt_kernel.0", joined);
        for (double& v : hidden) v = std::max(0.0, v);
        expect_close(&out[0].values[size_t(f * m)], file.apply("prompt_kernel.2", hidden), 1e-4, "frame");
    }
}

}  // namespace
}  // namespace korvel_test
