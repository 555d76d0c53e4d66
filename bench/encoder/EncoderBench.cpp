// Encoder real-time factor on a FastConformer-L geometry (d_model 512, 17 layers, 8 heads, d_ff 2048,
// 80 mel bins, factor 8) with random F32 and F16 weights, for 10 s and 60 s of audio; in the same run the
// GFLOP/s that sgemm reaches on the encoder's matrix shapes, and the encoder's achieved GFLOP/s as a
// fraction of that roofline.
//
// A session puts every backend at kSessionThreads threads before each run, so that is the thread count
// the encoder runs with; the roofline is measured at the same count so the ratio compares like with like.
// sgemm is the OpenBLAS that ggml's BLAS backend runs on (its OpenMP build, sharing ggml's thread pool).
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "asr/encoder/fastconformer_encoder.h"
#include "asr/encoder/subsampling.h"
#include "encoder_tensors.h"
#include "gguf_model_writer.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/session.h"
#include "weight_source.h"

namespace {

using korvel::asr::EncoderConfig;
using korvel::asr::FastConformerEncoder;

constexpr int kFramesPerSecond = 100;
constexpr int kSessionThreads = 4;

EncoderConfig large_geometry() {
    EncoderConfig c;
    c.d_model = 512;
    c.n_layers = 17;
    c.n_heads = 8;
    c.d_ff = 2048;
    c.conv_kernel_size = 9;
    c.subsampling_factor = 8;
    c.subsampling_conv_channels = 256;
    c.feat_in = 80;
    c.pos_emb_max_len = 5000;
    return c;
}

// Floating-point operations of one full-context pass over mel_frames frames (multiply-add = 2).
double encoder_flops(const EncoderConfig& c, int mel_frames) {
    const double d = c.d_model, ff = c.d_ff, k = c.conv_kernel_size, ch = c.subsampling_conv_channels;
    double flops = 0, t = mel_frames, f = c.feat_in;
    for (int s = 0; s < korvel::asr::SubSampling::stride2_stages(c.subsampling_factor); ++s) {
        t = std::floor((t - 1) / 2) + 1;
        f = std::floor((f - 1) / 2) + 1;
        flops += s == 0 ? 2 * t * f * ch * 9 : 2 * t * f * ch * 9 + 2 * t * f * ch * ch;
    }
    flops += 2 * t * f * ch * d;
    const double layer = 8 * t * d * ff + 18 * t * d * d + 8 * t * t * d + 2 * t * d * k;
    return flops + c.n_layers * layer;
}

class EncoderRoot : public ggml_runtime::Module {
  public:
    explicit EncoderRoot(FastConformerEncoder* e) : e_(e) {}
    void define_tensors(ggml_runtime::Session* s) override { e_->define_tensors(s); }
    void set_data(ggml_runtime::Session* s) override { e_->set_data(s); }
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* s, ggml_runtime::TensorBag in,
                                        ggml_runtime::TensorContainer* g) override {
        return e_->build_graph(s, in, g);
    }

  private:
    FastConformerEncoder* e_;
};

struct LoadedEncoder {
    std::string path;
    std::unique_ptr<ggml_runtime::BackendManager> manager;
    std::unique_ptr<ggml_runtime::GGUFLoader> loader;
    std::unique_ptr<FastConformerEncoder> encoder;
    std::unique_ptr<EncoderRoot> root;
    std::unique_ptr<ggml_runtime::Session> session;

    ~LoadedEncoder() {
        session.reset();
        loader.reset();
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

LoadedEncoder& encoder_for(bool f16) {
    static std::map<bool, std::unique_ptr<LoadedEncoder>> cache;
    auto& slot = cache[f16];
    if (slot) return *slot;
    slot = std::make_unique<LoadedEncoder>();
    const EncoderConfig c = large_geometry();
    slot->path = (std::filesystem::temp_directory_path() /
                  ("korvel-bench-encoder-" + std::to_string(::getpid()) + (f16 ? "-f16" : "-f32") + ".gguf"))
                     .string();
    {
        korvel::testmodels::GgufModelWriter w;
        korvel::testmodels::WeightSource src(7);
        if (f16) {
            w.set_matrix_type_filter(GGML_TYPE_F16, [](const std::string& n) {
                return n.size() > 7 && n.compare(n.size() - 7, 7, ".weight") == 0 &&
                       (n.find("linear") != std::string::npos || n.find("pointwise") != std::string::npos ||
                        n.find("pre_encode.out") != std::string::npos);
            });
        }
        korvel::testmodels::add_encoder_tensors(w, src, "encoder", c, false);
        w.write(slot->path);
    }
    slot->manager = std::make_unique<ggml_runtime::BackendManager>(ggml_runtime::Params{});
    slot->loader = std::make_unique<ggml_runtime::GGUFLoader>(slot->path);
    slot->encoder = std::make_unique<FastConformerEncoder>("encoder", c);
    slot->root = std::make_unique<EncoderRoot>(slot->encoder.get());
    slot->session =
        std::make_unique<ggml_runtime::Session>(*slot->manager, slot->root.get(), slot->loader.get());
    slot->session->graph_cache_capacity = 8;
    slot->session->setup();
    return *slot;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// GFLOP/s of sgemm on the encoder's matrix products for T encoder frames, weighted as the encoder runs them.
double sgemm_roofline(int t, int threads) {
    const EncoderConfig c = large_geometry();
    const int d = c.d_model, ff = c.d_ff;
    struct Shape {
        int m, n, k, repeat;
    };
    const std::vector<Shape> shapes = {{t, ff, d, 2}, {t, d, ff, 2},    {t, 3 * d, d, 1},
                                       {t, d, d, 2},  {t, 2 * d, d, 1}, {2 * t - 1, d, d, 1}};
    openblas_set_num_threads(threads);
    double flops = 0, seconds = 0;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (const Shape& s : shapes) {
        std::vector<float> a(size_t(s.m) * s.k), b(size_t(s.k) * s.n), out(size_t(s.m) * s.n);
        for (auto& v : a) v = dist(rng);
        for (auto& v : b) v = dist(rng);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, s.m, s.n, s.k, 1, a.data(), s.k, b.data(), s.k,
                    0, out.data(), s.n);  // warm-up
        // Best of several: on a shared machine the fastest run is the one least disturbed by others.
        double dt = 1e30;
        for (int r = 0; r < 5; ++r) {
            const auto start = std::chrono::steady_clock::now();
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, s.m, s.n, s.k, 1, a.data(), s.k, b.data(),
                        s.k, 0, out.data(), s.n);
            dt =
                std::min(dt, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        flops += 2.0 * s.m * s.n * s.k * s.repeat;
        seconds += dt * s.repeat;
    }
    return flops / seconds / 1e9;
}

void BM_EncoderRealTimeFactor(benchmark::State& state) {
    const int audio_s = int(state.range(0));
    const bool f16 = state.range(1) != 0;
    LoadedEncoder& enc = encoder_for(f16);
    const EncoderConfig c = large_geometry();
    const int frames = audio_s * kFramesPerSecond;
    std::vector<float> mel(size_t(c.feat_in) * frames);
    std::mt19937 rng(1);
    std::normal_distribution<float> dist(0, 1);
    for (auto& v : mel) v = dist(rng);
    const int64_t t_out = korvel::asr::SubSampling::output_frames(c, frames);
    std::vector<float> out(size_t(c.d_model) * size_t(t_out));
    ggml_runtime::Session::Input in;
    in.name = "input.features";
    in.data = mel.data();
    in.shape = {c.feat_in, frames, 1, 1};
    std::vector<ggml_runtime::Session::Output> outs(1);
    outs[0].index = 0;
    outs[0].data = out.data();
    outs[0].capacity = out.size() * sizeof(float);
    enc.session->run({in}, outs);  // builds and caches the graph outside the timed loop

    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        enc.session->run({in}, outs);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, dt);
        state.SetIterationTime(dt);
    }
    // Ratios use the best iteration, like the roofline, so that both sides see the same machine.
    const double per_run = best;
    const double gflops = encoder_flops(c, frames) / per_run / 1e9;
    const double roofline = sgemm_roofline(int(t_out), kSessionThreads);
    state.counters["RTF"] = per_run / audio_s;
    state.counters["GFLOPs"] = gflops;
    state.counters["sgemm_GFLOPs"] = roofline;
    state.counters["roofline_ratio"] = gflops / roofline;
    state.counters["peak_MB"] = peak_rss_mb();
    state.counters["threads"] = kSessionThreads;
}

BENCHMARK(BM_EncoderRealTimeFactor)
    ->ArgNames({"audio_s", "f16"})
    ->ArgsProduct({{10, 60}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
