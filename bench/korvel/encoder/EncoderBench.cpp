// Encoder real-time factor on a FastConformer-L geometry (d_model 512, 17 layers, 8 heads, d_ff 2048,
// 80 mel bins, factor 8) with random F32 and F16 weights, for 10 s and 60 s of audio at 1, 4 and 8
// compute threads; in the same run the GFLOP/s that sgemm reaches on the encoder's matrix shapes at the
// same thread count, and the encoder's achieved GFLOP/s as a fraction of that roofline. The window
// cases run the buffered CTC stream's 3.5 s window for 1, 4 and 16 streams in one graph (F16, 4 and 8
// threads), the roofline taken over the batch's rows. Two more pairs, each with its baseline in the same
// run: 16 windows of two lengths padded to one against 16 of one length, and two sessions computing at
// once against one after the other (what the serialised BLAS products cost).
//
// Sessions run at 4 threads (the product's count); the benchmark alone overrides that to measure 1 and
// 8. sgemm is the OpenBLAS that ggml's BLAS backend runs on (its OpenMP build, sharing ggml's pool).
// Per case: backend splits and peak RSS (the peak is reset before each case). With
// KORVEL_BENCH_NODE_TIMES=1, one extra pass per case times every node through the scheduler's eval
// callback and prints the time shares of products, convolutions, attention and the rest; with =2 also
// the costliest node forms (operation, source operation, result shape).
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <ggml-backend.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SgemmRoofline.h"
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
        // A second input is the frame counts of a padded batch.
        return in.tensor_count() >= 2 ? e_->build_padded(s, in, g) : e_->build_graph(s, in, g);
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
    std::unique_ptr<ggml_runtime::Session> second;  // made on first use, for two sessions at once

    ~LoadedEncoder() {
        second.reset();
        session.reset();
        loader.reset();
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// One encoder resident at a time: a case's peak memory is its own model's.
LoadedEncoder& encoder_for(bool f16) {
    static std::map<bool, std::unique_ptr<LoadedEncoder>> cache;
    cache.erase(!f16);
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

// Peak RSS since the last reset_peak_rss(), from /proc (VmHWM), so each case reports its own peak.
double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Time per node class, measured node by node through the scheduler's eval callback.
class NodeTimer {
  public:
    enum Kind {
        kWeightProducts,
        kConvolutions,
        kAttentionProducts,
        kSoftmax,
        kCopies,
        kNorms,
        kOther,
        kKinds
    };
    static constexpr const char* kNames[kKinds] = {"weight products", "convolutions", "attention products",
                                                   "softmax",         "copies",       "norms",
                                                   "element-wise"};

    void attach(ggml_backend_sched_t sched) {
        ggml_backend_sched_set_eval_callback(sched, &NodeTimer::observe, this);
    }
    static void detach(ggml_backend_sched_t sched) {
        ggml_backend_sched_set_eval_callback(sched, nullptr, nullptr);
    }
    void start() { last_ = std::chrono::steady_clock::now(); }
    double seconds(Kind k) const { return seconds_[k]; }
    // The costliest node forms (operation and result shape), with their summed time and count.
    void print_top(int n) const {
        std::vector<std::pair<std::string, std::pair<double, int>>> rows(by_form_.begin(), by_form_.end());
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
        for (int i = 0; i < n && i < int(rows.size()); ++i) {
            std::fprintf(stderr, "    %7.2f ms %4dx  %s\n", rows[size_t(i)].second.first * 1e3,
                         rows[size_t(i)].second.second, rows[size_t(i)].first.c_str());
        }
    }
    double total() const {
        double t = 0;
        for (double v : seconds_) t += v;
        return t;
    }

  private:
    static bool is_weight(const ggml_tensor* t) {
        while (t->view_src) t = t->view_src;
        return t->op == GGML_OP_NONE && !(t->flags & GGML_TENSOR_FLAG_INPUT);
    }
    static bool from_im2col(const ggml_tensor* t) {
        while (t->view_src) t = t->view_src;
        return t->op == GGML_OP_IM2COL;
    }
    static Kind kind_of(const ggml_tensor* t) {
        switch (t->op) {
            case GGML_OP_MUL_MAT:
                if (from_im2col(t->src[0]) || from_im2col(t->src[1])) return kConvolutions;
                return is_weight(t->src[0]) ? kWeightProducts : kAttentionProducts;
            case GGML_OP_IM2COL:
            case GGML_OP_CONV_2D:
            case GGML_OP_CONV_2D_DW:
            case GGML_OP_CONV_TRANSPOSE_1D:
            case GGML_OP_CONV_TRANSPOSE_2D:
            case GGML_OP_SSM_CONV:
                return kConvolutions;
            case GGML_OP_SOFT_MAX:
                return kSoftmax;
            case GGML_OP_CPY:
            case GGML_OP_CONT:
            case GGML_OP_DUP:
            case GGML_OP_CONCAT:
            case GGML_OP_PAD:
            case GGML_OP_GET_ROWS:
            case GGML_OP_SET_ROWS:
                return kCopies;
            case GGML_OP_NORM:
            case GGML_OP_RMS_NORM:
                return kNorms;
            default:
                return kOther;
        }
    }
    static bool observe(ggml_tensor* t, bool ask, void* user) {
        if (ask) return true;
        auto* self = static_cast<NodeTimer*>(user);
        const auto now = std::chrono::steady_clock::now();
        const double dt = std::chrono::duration<double>(now - self->last_).count();
        self->seconds_[kind_of(t)] += dt;
        char form[160];
        std::snprintf(form, sizeof form, "%-12s %-18s [%lld,%lld,%lld,%lld]%s", ggml_op_desc(t),
                      t->src[0] ? ggml_op_desc(t->src[0]) : "", (long long)t->ne[0], (long long)t->ne[1],
                      (long long)t->ne[2], (long long)t->ne[3], ggml_is_contiguous(t) ? "" : " strided");
        auto& slot = self->by_form_[form];
        slot.first += dt;
        slot.second += 1;
        self->last_ = now;
        return true;
    }

    std::chrono::steady_clock::time_point last_;
    double seconds_[kKinds] = {};
    std::map<std::string, std::pair<double, int>> by_form_;
};

void print_blas_once() {
    static const bool printed = [] {
        std::fprintf(stderr, "OpenBLAS: %s (core %s)\n", openblas_get_config(), openblas_get_corename());
        return true;
    }();
    (void)printed;
}

// GFLOP/s of sgemm on the encoder's matrix products for T encoder frames, weighted as the encoder runs them.
double sgemm_roofline(int t, int threads) {
    const EncoderConfig c = large_geometry();
    const int d = c.d_model, ff = c.d_ff;
    return bench_support::sgemm_roofline({{t, ff, d, 2},
                                          {t, d, ff, 2},
                                          {t, 3 * d, d, 1},
                                          {t, d, d, 2},
                                          {t, 2 * d, d, 1},
                                          {2 * t - 1, d, d, 1}},
                                         threads);
}

// Times `batch` inputs of `frames` mel frames through one graph run (best of the iterations) and fills the
// counters every case prints; with KORVEL_BENCH_NODE_TIMES set, one more run node by node.
void time_encoder(benchmark::State& state, const std::string& label, int frames, int batch, bool f16,
                  int threads, double audio_s) {
    print_blas_once();
    ggml_runtime::set_compute_threads_override(threads);
    LoadedEncoder& enc = encoder_for(f16);
    reset_peak_rss();
    const EncoderConfig c = large_geometry();
    std::vector<float> mel(size_t(c.feat_in) * size_t(frames) * size_t(batch));
    std::mt19937 rng(1);
    std::normal_distribution<float> dist(0, 1);
    for (auto& v : mel) v = dist(rng);
    const int64_t t_out = korvel::asr::SubSampling::output_frames(c, frames);
    std::vector<float> out(size_t(c.d_model) * size_t(t_out) * size_t(batch));
    ggml_runtime::Session::Input in;
    in.name = "input.features";
    in.data = mel.data();
    in.shape = {c.feat_in, frames, 1, batch};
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
    // Ratios use the best of five iterations, as the roofline takes the best of five runs of each shape,
    // so that on a shared machine both sides are the least disturbed of as many tries.
    const double per_run = best;
    const double gflops = encoder_flops(c, frames) * batch / per_run / 1e9;
    const int splits = enc.session->last_split_count;
    const double peak_mb = peak_rss_mb();
    const double roofline = sgemm_roofline(int(t_out) * batch, threads);
    state.counters["RTF"] = per_run / (audio_s * batch);
    state.counters["GFLOPs"] = gflops;
    state.counters["sgemm_GFLOPs"] = roofline;
    state.counters["roofline_ratio"] = gflops / roofline;
    state.counters["peak_MB"] = peak_mb;
    state.counters["splits"] = splits;
    state.counters["threads"] = threads;

    const char* node_times = std::getenv("KORVEL_BENCH_NODE_TIMES");
    const int node_level = node_times != nullptr ? std::atoi(node_times) : 0;
    if (node_level >= 1) {
        NodeTimer timer;
        timer.attach(enc.session->sched);
        timer.start();
        enc.session->run({in}, outs);
        NodeTimer::detach(enc.session->sched);
        std::fprintf(stderr, "node times, %s, %s, %d threads (node by node, %.0f ms in all):\n", label.c_str(),
                     f16 ? "F16" : "F32", threads, timer.total() * 1e3);
        for (int k = 0; k < NodeTimer::kKinds; ++k) {
            const auto kind = NodeTimer::Kind(k);
            std::fprintf(stderr, "  %-20s %6.1f%%\n", NodeTimer::kNames[k],
                         100.0 * timer.seconds(kind) / timer.total());
        }
        if (node_level >= 2) timer.print_top(40);
        state.counters["share_products"] = timer.seconds(NodeTimer::kWeightProducts) / timer.total();
        state.counters["share_conv"] = timer.seconds(NodeTimer::kConvolutions) / timer.total();
        state.counters["share_attention"] =
            (timer.seconds(NodeTimer::kAttentionProducts) + timer.seconds(NodeTimer::kSoftmax)) /
            timer.total();
    }
    ggml_runtime::set_compute_threads_override(0);
}

void BM_EncoderRealTimeFactor(benchmark::State& state) {
    const int audio_s = int(state.range(0));
    time_encoder(state, std::to_string(audio_s) + " s", audio_s * kFramesPerSecond, 1, state.range(1) != 0,
                 int(state.range(2)), audio_s);
}

// The buffered CTC stream's window (2 s left, 1 s chunk, 0.5 s look-ahead: 351 mel frames) for `batch`
// streams at once, the batch a dimension of one graph; RTF is per second of window audio, so batch 1 is
// the same run's baseline.
void BM_EncoderWindowBatch(benchmark::State& state) {
    const int batch = int(state.range(0));
    time_encoder(state, "3.5 s window x " + std::to_string(batch), 351, batch, true, int(state.range(1)), 3.5);
}

// The windows of 16 live streams, F16 at 8 threads, timed as one graph (best of the iterations): all of
// 353 mel frames (padded 0, the baseline), or alternating 349 and 353 padded to 353 with each window's
// frame counts given (padded 1), which costs the clearing of the padding and saves the short windows'
// attention over the padded frames.
void BM_EncoderPaddedWindows(benchmark::State& state) {
    const bool padded = state.range(0) != 0;
    const int batch = 16, frames = 353, threads = 8;
    ggml_runtime::set_compute_threads_override(threads);
    LoadedEncoder& enc = encoder_for(true);
    const EncoderConfig c = large_geometry();
    std::vector<int> counts(size_t(batch), frames);
    if (padded)
        for (size_t i = 0; i < counts.size(); i += 2) counts[i] = frames - 4;
    std::vector<float> mel(size_t(c.feat_in) * frames * batch, 0.0f);
    std::mt19937 rng(1);
    std::normal_distribution<float> dist(0, 1);
    for (int b = 0; b < batch; ++b)
        for (size_t i = 0; i < size_t(c.feat_in) * size_t(counts[size_t(b)]); ++i)
            mel[size_t(b) * c.feat_in * frames + i] = dist(rng);
    const std::vector<int32_t> table = korvel::asr::SubSampling::padded_frame_counts(c, counts);
    std::vector<ggml_runtime::Session::Input> in(1);
    in[0].name = "input.features";
    in[0].data = mel.data();
    in[0].shape = {c.feat_in, frames, 1, batch};
    if (padded) {
        ggml_runtime::Session::Input n;
        n.name = "input.frame_counts";
        n.type = GGML_TYPE_I32;
        n.data = table.data();
        n.shape = {batch, int64_t(table.size()) / batch};
        in.push_back(n);
    }
    std::vector<float> out(size_t(c.d_model) * size_t(korvel::asr::SubSampling::output_frames(c, frames)) * batch);
    std::vector<ggml_runtime::Session::Output> outs(1);
    outs[0].index = 0;
    outs[0].data = out.data();
    outs[0].capacity = out.size() * sizeof(float);
    enc.session->run(in, outs);
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        enc.session->run(in, outs);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, dt);
        state.SetIterationTime(dt);
    }
    state.counters["best_ms"] = best * 1e3;
    state.counters["threads"] = threads;
    ggml_runtime::set_compute_threads_override(0);
}

// What serialising the BLAS products of different sessions costs: two sessions of the same encoder, each
// with 8 windows at 4 threads, computing at once on two threads (at_once 1) against one after the other
// (at_once 0, the same run's baseline). Without the serialisation the two could take as little as half of
// the baseline on 8 free cores; with it, their products take turns and only the rest overlaps.
void BM_TwoSessionsAtOnce(benchmark::State& state) {
    const bool at_once = state.range(0) != 0;
    const int batch = 8, frames = 351;
    ggml_runtime::set_compute_threads_override(4);
    LoadedEncoder& enc = encoder_for(true);
    if (!enc.second) {
        enc.second = std::make_unique<ggml_runtime::Session>(*enc.manager, enc.root.get(), enc.loader.get());
        enc.second->graph_cache_capacity = 8;
        enc.second->setup();
    }
    ggml_runtime::Session& second = *enc.second;
    const EncoderConfig c = large_geometry();
    std::vector<float> mel(size_t(c.feat_in) * frames * batch);
    std::mt19937 rng(1);
    std::normal_distribution<float> dist(0, 1);
    for (auto& v : mel) v = dist(rng);
    ggml_runtime::Session::Input in;
    in.name = "input.features";
    in.data = mel.data();
    in.shape = {c.feat_in, frames, 1, batch};
    const size_t n_out = size_t(c.d_model) * size_t(korvel::asr::SubSampling::output_frames(c, frames)) * batch;
    std::vector<std::vector<float>> out(2, std::vector<float>(n_out));
    auto run = [&](ggml_runtime::Session& s, int k) {
        std::vector<ggml_runtime::Session::Output> outs(1);
        outs[0].index = 0;
        outs[0].data = out[size_t(k)].data();
        outs[0].capacity = n_out * sizeof(float);
        s.run({in}, outs);
    };
    run(*enc.session, 0);
    run(second, 1);
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (at_once) {
            std::thread other([&] { run(second, 1); });
            run(*enc.session, 0);
            other.join();
        } else {
            run(*enc.session, 0);
            run(second, 1);
        }
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, dt);
        state.SetIterationTime(dt);
    }
    state.counters["best_ms"] = best * 1e3;
    ggml_runtime::set_compute_threads_override(0);
}

BENCHMARK(BM_EncoderRealTimeFactor)
    ->ArgNames({"audio_s", "f16", "threads"})
    ->ArgsProduct({{10, 60}, {0, 1}, {1, 4, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK(BM_EncoderWindowBatch)
    ->ArgNames({"batch", "threads"})
    ->ArgsProduct({{1, 4, 16}, {4, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK(BM_EncoderPaddedWindows)
    ->ArgNames({"padded"})
    ->Args({0})
    ->Args({1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK(BM_TwoSessionsAtOnce)
    ->ArgNames({"at_once"})
    ->Args({0})
    ->Args({1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
