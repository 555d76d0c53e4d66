// recognize() end to end against the model's own greedy run of the same audio (encoder, head and arg-max
// on the backend: the baseline of this run), on a CTC model of FastConformer-L geometry (d_model 512,
// 17 layers, random F16 matrices), 10 s and 60 s of 48 kHz audio (so resampling is part of the path),
// best of three runs each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"
#include "asr_models.h"
#include "gguf_model_writer.h"
#include "korvel/asr/recognizer.h"
#include "korvel/resampler.h"
#include "weight_source.h"

namespace {

using namespace korvel::asr;
namespace tm = korvel::testmodels;

std::vector<float> speech_like(size_t n, int rate, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (0.5f + 0.5f * std::sin(float(i) * 6.2831853f / float(rate))) *
                 (0.3f * std::sin(float(i) * 0.08f * 16000.0f / float(rate)) + noise(rng));
    return out;
}

std::string large_ctc_model(const std::string& dir) {
    tm::AsrModelRecipe r;
    r.head_type = "ctc";
    r.name = "bench-ctc-large";
    r.encoder.d_model = 512;
    r.encoder.n_layers = 17;
    r.encoder.n_heads = 8;
    r.encoder.d_ff = 2048;
    r.encoder.conv_kernel_size = 9;
    r.encoder.subsampling_factor = 8;
    r.encoder.subsampling_conv_channels = 256;
    r.encoder.feat_in = 80;
    r.encoder.pos_emb_max_len = 5000;
    for (int i = 0; i < 1024; ++i) r.tokenizer.pieces.push_back("\xE2\x96\x81p" + std::to_string(i));
    r.embed_tokenizer = false;
    tm::GgufModelWriter w;
    w.set_matrix_type_filter(GGML_TYPE_F16, [](const std::string& n) {
        return n.size() > 7 && n.compare(n.size() - 7, 7, ".weight") == 0 &&
               (n.find("linear") != std::string::npos || n.find("pointwise") != std::string::npos ||
                n.find("pre_encode.out") != std::string::npos);
    });
    tm::WeightSource src(42);
    tm::fill_asr_model(w, src, r);
    const std::string path = dir + "/ctc-large.gguf";
    w.write(path);
    return path;
}

template <typename F>
double best_seconds(F&& f) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("korvel-recognizer-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    RecognizerConfig c;
    c.model_path = large_ctc_model(dir);
    c.chunk_size = 1.0f;
    c.left_padding = 2.0f;
    c.right_padding = 0.5f;
    c.rnnt_right_context = -1;
    c.postproc.executor_threads = 2;
    c.postproc.executor_queue_capacity = 64;
    Recognizer recognizer(c);
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    auto model = AsrModel::load(manager, c.model_path, BatchingConfig{});
    std::filesystem::remove_all(dir);
    auto* ctc = static_cast<CtcModel*>(model.get());

    std::printf("recognize() on a FastConformer-L CTC model, 48 kHz input, best of 3\n");
    std::printf("%8s %14s %14s %10s %12s\n", "audio s", "recognize RTF", "model RTF", "ratio", "overhead ms");
    for (int seconds : {10, 60}) {
        const std::vector<float> audio = speech_like(size_t(48000) * size_t(seconds), 48000, 3);
        const std::vector<float> at16k = korvel::audio::resample_audio(audio.data(), audio.size(), 48000, 16000);
        AsrRequestOptions options;
        options.automatic_punctuation = true;
        const double full =
            best_seconds([&] { (void)recognizer.recognize(audio.data(), audio.size(), options, "en-US", 48000); });
        std::vector<int> ids;
        std::vector<float> probs;
        const double bare = best_seconds([&] {
            int frames = 0;
            ctc->infer_ctc_greedy(at16k.data(), at16k.size(), ids, probs, frames);
        });
        std::printf("%8d %14.4f %14.4f %10.2f %12.1f\n", seconds, full / seconds, bare / seconds, full / bare,
                    (full - bare) * 1000.0);
    }
    return 0;
}
