// N concurrent cache-aware transducer streams, each a CacheStreamRunner on its own thread fed audio in
// 100 ms pieces as fast as it goes, with cross-stream batching off and then on (cohort target N), on a
// FastConformer-L geometry (d_model 512, 17 layers, 8 heads, d_ff 2048, 80 mel, factor 8, L 70, R 13:
// 1.12 s chunks) with an RNN-T head (predictor 2 x 640, joint 640, 1025 classes) or its TDT variant,
// random F16 weights (the joint biased towards blank, as a trained one emits) and 160 stream slots. Per N
// it prints wall time over audio time (a stream keeps up below 1), mean batch sizes, target and deadline
// batches, queue waits and audio seconds per wall second, and the batched/unbatched throughput ratio
// measured in the same run.
//
// Sessions run every backend at 4 threads (the library's setting); --threads runs the same cases at
// other counts through the benchmark-only override.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asr/model/asr_model.h"
#include "asr/model/rnnt_model.h"
#include "asr/recognizer/cache_stream_runner.h"
#include "BenchModels.h"
#include "BenchTiming.h"
#include "runtime/ggml/session.h"

namespace {

using korvel::asr::BatchingConfig;
using korvel::asr::BatchMetrics;
using korvel::asr::RnntModel;

constexpr int kRate = 16000;
constexpr int kSlots = 160;

struct Options {
    std::vector<int> streams{1, 8, 32, 64, 128, 160};
    std::vector<int> threads{4, 8};
    double seconds = 60.0;
    int wait_us = 20000;
    bool tdt = false;
    bool rnnt = true;
    std::string dir = std::filesystem::temp_directory_path() / "korvel-transducer-bench";
    std::string model;  // an existing cache-capable transducer file instead of the generated large one
};

std::string write_model(const Options& o, bool tdt) {
    std::filesystem::create_directories(o.dir);
    const std::string path = o.dir + (tdt ? "/tdt-large.gguf" : "/rnnt-large.gguf");
    if (!std::filesystem::exists(path))
        korvel_bench::write_large_model(path, tdt ? korvel_bench::Head::tdt : korvel_bench::Head::rnnt, true);
    return path;
}

std::vector<float> audio(double seconds, int seed) {
    std::vector<float> a(size_t(seconds * kRate));
    uint32_t x = 12345u + uint32_t(seed) * 977u;
    for (size_t i = 0; i < a.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        a[i] = 0.3f * std::sin(0.003f * float(i) * float(1 + seed % 11)) + 0.1f * (float(x >> 8) / float(1 << 24) - 0.5f);
    }
    return a;
}

struct Run {
    double wall = 0;
    BatchMetrics enc, pred, joint;
    uint64_t decoder_graph_misses = 0;
};

Run run_streams(const std::string& path, int n, bool batched, const Options& o) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    BatchingConfig b;
    b.enabled = batched;
    b.max_batch = batched ? std::max(2, n) : 1;
    b.max_wait_us = o.wait_us;
    b.queue_capacity = 4 * kSlots;
    b.stream_slots = kSlots;
    std::unique_ptr<korvel::asr::AsrModel> m = korvel::asr::AsrModel::load(backend, path, b);
    auto* model = dynamic_cast<RnntModel*>(m.get());
    korvel::asr::RecognizerConfig cfg;
    cfg.rnnt_right_context = -1;
    model->set_cache_right_ctx(13);
    model->cache_chunk_frames();  // build the session before the clock starts
    std::vector<std::vector<float>> inputs;
    for (int i = 0; i < n; ++i) inputs.push_back(audio(o.seconds, i));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            korvel::asr::set_batch_cohort_target(batched ? n : 1);
            korvel::asr::CacheStreamRunner runner(model, cfg, nullptr);
            const std::vector<float>& a = inputs[size_t(i)];
            const size_t piece = kRate / 10;
            for (size_t at = 0; at < a.size(); at += piece) {
                runner.feed_audio(a.data() + at, std::min(piece, a.size() - at));
                runner.step();
            }
            runner.finalize();
        });
    }
    for (auto& t : threads) t.join();
    Run r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.enc = model->encoder_batch_metrics();
    r.pred = model->predictor_batch_metrics();
    r.joint = model->joint_batch_metrics();
    r.decoder_graph_misses = model->decoder_session().graph_cache_misses();
    return r;
}

double mean(uint64_t items, uint64_t batches) { return batches ? double(items) / double(batches) : 0.0; }

void print_run(const char* label, int n, const Run& r, double seconds) {
    const double wait_ms = r.enc.batches ? double(r.enc.queue_wait_ns) / double(r.enc.batches) / 1e6 : 0.0;
    const double dwait_ms = r.pred.batches ? double(r.pred.queue_wait_ns) / double(r.pred.batches) / 1e6 : 0.0;
    std::printf("%-4s N=%-4d RTF %.3f  audio-s/wall-s %8.2f  batch enc/pred/joint %.2f/%.2f/%.2f  "
                "enc target/deadline %llu/%llu  dec target/deadline %llu/%llu  wait enc/dec %.2f/%.2f ms  "
                "decoder graph builds %llu\n",
                label, n, r.wall / seconds, double(n) * seconds / r.wall, mean(r.enc.items, r.enc.batches),
                mean(r.pred.items, r.pred.batches), mean(r.joint.items, r.joint.batches),
                (unsigned long long)r.enc.target_batches, (unsigned long long)r.enc.deadline_batches,
                (unsigned long long)r.pred.scheduler_target_batches, (unsigned long long)r.pred.deadline_batches, wait_ms,
                dwait_ms, (unsigned long long)r.decoder_graph_misses);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--streams" && i + 1 < argc) o.streams = korvel_bench::parse_list(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc) o.seconds = std::atof(argv[++i]);
        else if (a == "--wait-us" && i + 1 < argc) o.wait_us = std::atoi(argv[++i]);
        else if (a == "--threads" && i + 1 < argc) o.threads = korvel_bench::parse_list(argv[++i]);
        else if (a == "--tdt") o.tdt = true;
        else if (a == "--tdt-only") o.tdt = true, o.rnnt = false;
        else if (a == "--dir" && i + 1 < argc) o.dir = argv[++i];
        else if (a == "--model" && i + 1 < argc) o.model = argv[++i];
        else {
            std::printf("usage: %s [--streams 1,8,32,64,128,160] [--threads 4,8] [--seconds 60] [--wait-us 20000] [--tdt|--tdt-only] "
                        "[--dir scratch] [--model file.gguf]\n",
                        argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }
    std::printf("audio per stream %.1f s in 100 ms pieces; max wait %d us; %d stream slots\n", o.seconds, o.wait_us,
                kSlots);
    std::vector<bool> heads;
    if (o.rnnt) heads.push_back(false);
    if (o.tdt) heads.push_back(true);
    for (bool tdt : heads) {
        const std::string path = o.model.empty() ? write_model(o, tdt) : o.model;
        for (int threads : o.threads) {
        ggml_runtime::set_compute_threads_override(threads);
        std::printf("== %s head, %d threads per backend\n", tdt ? "TDT" : "RNN-T", ggml_runtime::compute_threads());
        for (int n : o.streams) {
            const Run off = run_streams(path, n, false, o);
            print_run("off", n, off, o.seconds);
            const Run on = run_streams(path, n, true, o);
            print_run("on", n, on, o.seconds);
            std::printf("     N=%-4d batched/unbatched throughput %.2fx\n", n, off.wall / on.wall);
        }
        }
    }
    return 0;
}
