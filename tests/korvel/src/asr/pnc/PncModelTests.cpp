// ctest-label: asr
// The punctuation model: its encoder layer against a naive double-precision BERT layer, batching of
// concurrent requests, and the checks a model file must pass at load.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EncoderHarness.h"
#include "asr/pnc/pnc_bert_module.h"
#include "asr/pnc/pnc_config.h"
#include "asr/pnc/pnc_model.h"
#include "auxiliary_models.h"
#include "gguf_model_writer.h"
#include "runtime/ggml/backend.h"
#include "weight_source.h"

namespace korvel_test {
namespace {

using korvel::asr::BatchingConfig;
using korvel::asr::pnc::PncConfig;
using korvel::asr::pnc::PncModel;
using korvel::testmodels::PncRecipe;

const std::string kPncModel = std::string(VINTRA_TEST_MODELS_DIR) + "/pnc.gguf";

WeightFn weights_of(const std::string& path) {
    auto reader = std::make_shared<ggml_runtime::GGUFLoader>(path);
    return [reader](const std::string& name) {
        const int64_t n = reader->get_tensor_n_elements(name);
        const float* p = reader->get_tensor_file_data(name, size_t(n) * sizeof(float));
        return std::vector<double>(p, p + n);
    };
}

double gelu_tanh(double x) {
    return 0.5 * x * (1.0 + std::tanh(std::sqrt(2.0 / M_PI) * (x + 0.044715 * x * x * x)));
}

// Embeddings, post-norm self-attention over the first n tokens and the tanh-GELU feed-forward network.
Frames reference_bert(const WeightFn& w, const PncConfig& c, const std::vector<int>& ids) {
    const int d = c.hidden_size, t = int(ids.size()), h = c.n_heads, dk = d / h;
    const std::vector<double> tok = w("pnc.token_embd.weight"), pos = w("pnc.pos_embd.weight"),
                              typ = w("pnc.type_embd.weight");
    Frames x(size_t(t), std::vector<double>(size_t(d), 0.0));
    for (int i = 0; i < t; ++i)
        for (int e = 0; e < d; ++e)
            x[i][e] = tok[size_t(ids[i]) * d + e] + pos[size_t(i) * d + e] + typ[size_t(e)];
    x = reference_layer_norm(w, x, "pnc.embd_norm");
    for (int layer = 0; layer < c.n_layers; ++layer) {
        const std::string p = "pnc.blk." + std::to_string(layer) + ".";
        const Frames q = reference_linear(w, x, p + "attn_q", d, d, true);
        const Frames k = reference_linear(w, x, p + "attn_k", d, d, true);
        const Frames v = reference_linear(w, x, p + "attn_v", d, d, true);
        Frames ctx(size_t(t), std::vector<double>(size_t(d), 0.0));
        for (int hh = 0; hh < h; ++hh)
            for (int i = 0; i < t; ++i) {
                std::vector<double> s(size_t(t), 0.0);
                double mx = -1e300;
                for (int j = 0; j < t; ++j) {
                    for (int e = 0; e < dk; ++e) s[j] += q[i][hh * dk + e] * k[j][hh * dk + e];
                    s[j] /= std::sqrt(double(dk));
                    mx = std::max(mx, s[j]);
                }
                double sum = 0;
                for (double& e : s) sum += (e = std::exp(e - mx));
                for (int j = 0; j < t; ++j)
                    for (int e = 0; e < dk; ++e) ctx[i][hh * dk + e] += s[j] / sum * v[j][hh * dk + e];
            }
        Frames a = reference_linear(w, ctx, p + "attn_out", d, d, true);
        for (int i = 0; i < t; ++i)
            for (int e = 0; e < d; ++e) a[i][e] += x[i][e];
        const Frames y = reference_layer_norm(w, a, p + "attn_norm");
        Frames f = reference_linear(w, y, p + "ffn_up", d, c.intermediate_size, true);
        for (auto& r : f)
            for (double& e : r) e = gelu_tanh(e);
        f = reference_linear(w, f, p + "ffn_down", c.intermediate_size, d, true);
        for (int i = 0; i < t; ++i)
            for (int e = 0; e < d; ++e) f[i][e] += y[i][e];
        x = reference_layer_norm(w, f, p + "ffn_norm");
    }
    return x;
}

TEST(PncModel, EncoderLayerMatchesADoubleReferenceWithAndWithoutPadding) {
    const PncConfig cfg = korvel::asr::pnc::read_pnc_config(ggml_runtime::GGUFLoader(kPncModel));
    korvel::asr::pnc::PncBertModule module(cfg);
    BlockRunner runner(kPncModel, {&module}, [&](auto* s, ggml_runtime::TensorBag, auto* g) {
        ggml_runtime::TensorBag out;
        out.add_tensor({module.build_hidden(s, g), nullptr});
        return out;
    });
    // Two sequences of 7 and 5 tokens; the second is padded, its padding masked out of the keys.
    const std::vector<std::vector<int>> seqs = {{2, 4, 5, 6, 12, 15, 3}, {2, 13, 14, 7, 3}};
    const int l = 7, b = 2;
    std::vector<int32_t> ids(size_t(l * b), 0), pos(size_t(l * b)), typ(size_t(l * b), 0);
    std::vector<float> mask(size_t(l * b), 0.0f);
    for (int i = 0; i < b; ++i)
        for (int t = 0; t < l; ++t) {
            pos[size_t(i * l + t)] = t;
            if (t < int(seqs[i].size())) {
                ids[size_t(i * l + t)] = seqs[i][t];
            } else {
                mask[size_t(i * l + t)] = -1e9f;
            }
        }
    const auto out = runner.run({{"pnc.in.ids", {}, ids, {l, b}},
                                 {"pnc.in.pos", {}, pos, {l, b}},
                                 {"pnc.in.typ", {}, typ, {l, b}},
                                 {"pnc.in.mask", mask, {}, {l, 1, 1, b}}},
                                1, size_t(cfg.hidden_size * l * b));
    const WeightFn w = weights_of(kPncModel);
    for (int i = 0; i < b; ++i) {
        Frames got = sequence(out[0].values, cfg.hidden_size, l, i);
        got.resize(seqs[i].size());
        EXPECT_LT(relative_error(got, reference_bert(w, cfg, seqs[i])), 1e-4) << "sequence " << i;
    }
}

struct Loaded {
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    std::unique_ptr<PncModel> model;
    explicit Loaded(const std::string& path, BatchingConfig batching = {}) {
        model = std::make_unique<PncModel>(manager, path, batching);
    }
};

std::vector<int> token_ids(int n) {
    std::vector<int> ids{2};
    for (int i = 0; i + 2 < n; ++i) ids.push_back(4 + (i * 7) % 28);
    ids.push_back(3);
    return ids;
}

BatchingConfig waiting_batcher(int wait_us) {
    BatchingConfig b;
    b.enabled = true;
    b.max_batch = 2;
    b.max_wait_us = wait_us;
    b.queue_capacity = 8;
    return b;
}

// Runs two requests from two threads that each expect a cohort of two.
void infer_together(PncModel& model, const std::vector<int>& a, const std::vector<int>& b,
                    std::vector<int> out[4]) {
    auto call = [&](const std::vector<int>& ids, std::vector<int>& punct, std::vector<int>& capit) {
        korvel::asr::set_batch_cohort_target(2);
        model.infer(ids.data(), int(ids.size()), punct, capit);
    };
    std::thread t1(call, std::cref(a), std::ref(out[0]), std::ref(out[1]));
    std::thread t2(call, std::cref(b), std::ref(out[2]), std::ref(out[3]));
    t1.join();
    t2.join();
}

TEST(PncModel, RequestsOfOneBucketShareABatchAndGetTheirLabelsAlone) {
    Loaded alone(kPncModel);
    Loaded batched(kPncModel, waiting_batcher(60'000'000));
    const std::vector<int> a = token_ids(20), b = token_ids(30);
    std::vector<int> out[4];
    infer_together(*batched.model, a, b, out);
    const auto m = batched.model->batch_metrics();
    EXPECT_EQ(m.batches, 1u);
    EXPECT_EQ(m.max_batch_size, 2u);
    std::vector<int> punct, capit;
    for (int k = 0; k < 2; ++k) {
        const std::vector<int>& ids = k == 0 ? a : b;
        alone.model->infer(ids.data(), int(ids.size()), punct, capit);
        EXPECT_EQ(out[2 * k].size(), ids.size());
        EXPECT_EQ(out[2 * k], punct) << "request " << k;
        EXPECT_EQ(out[2 * k + 1], capit) << "request " << k;
    }
}

TEST(PncModel, RequestsOfDifferentBucketsNeverShareABatch) {
    Loaded batched(kPncModel, waiting_batcher(100'000));
    std::vector<int> out[4];
    infer_together(*batched.model, token_ids(16), token_ids(17), out);
    const auto m = batched.model->batch_metrics();
    EXPECT_EQ(m.batches, 2u);
    EXPECT_EQ(m.max_batch_size, 1u);
    EXPECT_EQ(out[0].size(), 16u);
    EXPECT_EQ(out[2].size(), 17u);
}

TEST(PncModel, AFileWithoutScalarKeysReadsTheDefaults) {
    TempModelDir dir;
    korvel::testmodels::GgufModelWriter w;
    std::vector<std::string> vocab;
    for (int i = 0; i < 110; ++i) vocab.push_back("w" + std::to_string(i));
    w.set_str_array("pnc.tokenizer.vocab", vocab);
    w.set_str_array("pnc.punct.labels", {"O", ",", "."});
    w.set_str_array("pnc.capit.labels", {"O", "U"});
    w.add_tensor("unused", GGML_TYPE_F32, {1}, {0.0f});
    w.write(dir.file("keys.gguf"));
    const PncConfig c = korvel::asr::pnc::read_pnc_config(ggml_runtime::GGUFLoader(dir.file("keys.gguf")));
    EXPECT_EQ(c.hidden_size, 768);
    EXPECT_EQ(c.n_layers, 12);
    EXPECT_EQ(c.n_heads, 12);
    EXPECT_EQ(c.intermediate_size, 3072);
    EXPECT_EQ(c.max_position_embeddings, 512);
    EXPECT_EQ(c.max_seq_length, 128);
    EXPECT_EQ(c.type_vocab_size, 2);
    EXPECT_EQ(c.cls_id, 101);
    EXPECT_EQ(c.sep_id, 102);
    EXPECT_EQ(c.pad_id, 0);
    EXPECT_EQ(c.unk_id, 100);
    EXPECT_EQ(c.punct_labels.size(), 3u);
    EXPECT_EQ(c.capit_labels.size(), 2u);
}

TEST(PncModel, RefusesFilesItCannotRun) {
    struct Case {
        const char* what;
        std::function<void(PncRecipe&, korvel::testmodels::GgufModelWriter&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no heads", [](PncRecipe& r, auto&) { r.heads = 0; }, "invalid model geometry: pnc.n_heads=0"},
        {"heads not dividing", [](PncRecipe& r, auto&) { r.heads = 3; }, "invalid model geometry: pnc.n_heads=3"},
        {"window below 3", [](PncRecipe& r, auto&) { r.max_seq_length = 2; },
         "invalid model geometry: pnc.max_seq_length=2"},
        {"window beyond the positions", [](PncRecipe& r, auto&) { r.max_seq_length = 129; },
         "invalid model geometry: pnc.max_seq_length=129"},
        {"no vocabulary",
         [](PncRecipe& r, auto& w) {
             r.vocab.clear();
             r.cls_id = r.sep_id = r.pad_id = r.unk_id = 0;
             w.skip_tensor("pnc.token_embd.weight");
         },
         "invalid model geometry: pnc.tokenizer.vocab=0"},
        {"no punctuation labels",
         [](PncRecipe& r, auto& w) {
             r.punct.clear();
             w.skip_tensor("pnc.punct_head.weight");
             w.skip_tensor("pnc.punct_head.bias");
         },
         "invalid model geometry: pnc.punct.labels=0"},
        {"no capitalisation labels",
         [](PncRecipe& r, auto& w) {
             r.capit.clear();
             w.skip_tensor("pnc.capit_head.weight");
             w.skip_tensor("pnc.capit_head.bias");
         },
         "invalid model geometry: pnc.capit.labels=0"},
        {"cls beyond the vocabulary", [](PncRecipe& r, auto&) { r.cls_id = 32; },
         "invalid model geometry: pnc.tokenizer.cls_id=32"},
        {"sep beyond the vocabulary", [](PncRecipe& r, auto&) { r.sep_id = 40; },
         "invalid model geometry: pnc.tokenizer.sep_id=40"},
        {"pad beyond the vocabulary", [](PncRecipe& r, auto&) { r.pad_id = 32; },
         "invalid model geometry: pnc.tokenizer.pad_id=32"},
        {"unk beyond the vocabulary", [](PncRecipe& r, auto&) { r.unk_id = 99; },
         "invalid model geometry: pnc.tokenizer.unk_id=99"},
        {"no token types",
         [](PncRecipe& r, auto& w) {
             r.types = 0;
             w.skip_tensor("pnc.type_embd.weight");
         },
         "invalid model geometry: pnc.type_vocab_size=0"},
        {"an F16 bias",
         [](PncRecipe&, auto& w) {
             w.set_matrix_type_filter(GGML_TYPE_F16, [](const std::string& n) { return n == "pnc.punct_head.bias"; });
         },
         "linear(pnc.punct_head) bias pnc.punct_head.bias is not f32"},
    };
    TempModelDir dir;
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PncRecipe r;
        korvel::testmodels::GgufModelWriter w;
        korvel::testmodels::WeightSource src(5);
        c.change(r, w);
        korvel::testmodels::fill_pnc_model(w, src, r);
        const std::string path = dir.file("bad.gguf");
        w.write(path);
        try {
            PncModel model(manager, path, BatchingConfig{});
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace korvel_test
