#include "BenchModels.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "asr_models.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel_bench {

namespace {

namespace tm = korvel::testmodels;

bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The matrices a production export stores in F16; norms, biases and small tensors stay F32.
bool large_matrix(const std::string& name) {
    if (!ends_with(name, ".weight")) return false;
    for (const char* part : {"linear", "pointwise", "pre_encode.out", "lstm", "joint"})
        if (name.find(part) != std::string::npos) return true;
    return false;
}

float kBlankBias = 1.0f;

}  // namespace

void set_blank_bias(float bias) { kBlankBias = bias; }

const char* head_name(Head head) {
    switch (head) {
        case Head::ctc: return "CTC";
        case Head::rnnt: return "RNN-T";
        case Head::tdt: return "TDT";
    }
    return "?";
}

void write_large_model(const std::string& path, Head head, bool cache_aware) {
    tm::AsrModelRecipe r;
    r.name = std::string("bench-large-") + head_name(head);
    auto& e = r.encoder;
    e.d_model = 512;
    e.n_layers = 17;
    e.n_heads = 8;
    e.d_ff = 2048;
    e.conv_kernel_size = 9;
    e.subsampling_factor = 8;
    e.subsampling_conv_channels = 256;
    e.feat_in = 80;
    e.pos_emb_max_len = 5000;
    if (cache_aware) {
        e.conv_context = korvel::asr::ConvContext::Causal;
        e.conv_norm = korvel::asr::ConvNorm::LayerNorm;
        e.att_context_chunked = true;
        e.cache_supported = true;
        e.train_left_ctx = 70;
        e.train_right_ctx = 13;
    }
    if (head == Head::ctc) {
        r.head_type = "ctc";
    } else {
        r.head_type = head == Head::tdt ? "tdt" : "rnnt";
        r.head = head == Head::tdt ? tm::AsrHead::Tdt : tm::AsrHead::Rnnt;
        if (head == Head::tdt) r.durations = {0, 1, 2, 3, 4};
        r.pred_embed = 640;
        r.pred_hidden = 640;
        r.joint_dim = 640;
    }
    for (int i = 0; i < 1024; ++i) r.tokenizer.pieces.push_back("\xE2\x96\x81p" + std::to_string(i));
    r.embed_tokenizer = false;
    tm::GgufModelWriter w;
    w.set_matrix_type_filter(GGML_TYPE_F16, large_matrix);
    if (head != Head::ctc) {
        // Random joints pick a token on most frames, and a greedy decoder then runs its predictor up to
        // its symbol limit per frame; a trained one mostly picks blank. A blank bias brings the random
        // model's emissions near a trained model's rate.
        const int outputs = 1025 + (head == Head::tdt ? 5 : 0);
        std::vector<float> bias(size_t(outputs), 0.0f);
        bias[1024] = kBlankBias;
        w.override_tensor("joint.joint_net.2.bias", GGML_TYPE_F32, {outputs}, bias);
    }
    tm::WeightSource src(42);
    tm::fill_asr_model(w, src, r);
    w.write(path);
}

std::vector<float> speech_like(size_t n, int rate, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (0.5f + 0.5f * std::sin(float(i) * 6.2831853f / float(rate))) *
                 (0.3f * std::sin(float(i) * 0.08f * 16000.0f / float(rate)) + noise(rng));
    return out;
}

ScratchDir::ScratchDir(const std::string& name)
    : path_((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string()) {
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace korvel_bench
