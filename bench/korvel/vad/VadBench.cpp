// Voice activity on the committed real model. Each stream feeds its detector 100 ms pieces of speech-like
// audio, as a live stream does; all streams share one model with 32 recurrent-state slots. Batching on
// (the cohort target set to the number of streams) against batching off, measured in the same run; then
// one stream with each graph on the threads its work can use against every graph on all 4 threads.
//
// usage: VadBench [seconds of audio per stream, default 20]
#include <sys/resource.h>

#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "asr/vad/silero_vad.h"
#include "asr/vad/vad_detector.h"
#include "runtime/ggml/session.h"

namespace {

using namespace korvel::asr;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::vector<float> speech_like(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const float envelope = 0.5f + 0.5f * std::sin(float(i) * 6.2831853f / 16000.0f);  // 1 s syllables
        out[i] = envelope * (0.3f * std::sin(float(i) * 0.08f) + noise(rng));
    }
    return out;
}

struct Figures {
    double windows_per_second = 0;
    double cpu_share_per_stream = 0;  // CPU seconds per second of audio per stream
    double mean_batch = 0;
};

Figures run(int streams, bool batching, double seconds) {
    BatchingConfig b;
    b.enabled = batching;
    b.max_batch = 32;
    b.max_wait_us = 2000;
    b.queue_capacity = 256;
    b.stream_slots = 32;
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    auto model = std::make_shared<SileroVadModel>(manager, std::string(VINTRA_FIXTURE_MODELS_DIR) + "/silero-vad-v6.gguf", b);
    const size_t samples = size_t(seconds * 16000);
    std::vector<std::vector<float>> audio;
    for (int s = 0; s < streams; ++s) audio.push_back(speech_like(samples, unsigned(s + 1)));
    std::barrier start(streams + 1);
    std::vector<std::thread> threads;
    for (int s = 0; s < streams; ++s) {
        threads.emplace_back([&, s] {
            set_batch_cohort_target(batching ? streams : 1);
            SileroVad vad(model);
            start.arrive_and_wait();
            for (size_t at = 0; at + 1600 <= samples; at += 1600)
                vad.observe_audio(audio[size_t(s)].data() + at, 1600);
        });
    }
    start.arrive_and_wait();
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto& t : threads) t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    Figures f;
    const double windows = double(streams) * double(samples / 512);
    f.windows_per_second = windows / wall;
    f.cpu_share_per_stream = cpu / (double(streams) * seconds);
    const BatchMetrics m = model->batch_metrics();
    f.mean_batch = m.batches ? double(m.items) / double(m.batches) : 0;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    std::printf("voice activity, real model, 4 compute threads per backend, %.0f s of audio per stream\n", seconds);
    std::printf("%8s %14s %14s %8s %10s %16s %16s\n", "streams", "win/s on", "win/s off", "on/off", "mean batch",
                "cpu/stream on", "cpu/stream off");
    for (int streams : {1, 8, 16, 32}) {
        const Figures off = run(streams, false, seconds);
        const Figures on = run(streams, true, seconds);
        std::printf("%8d %14.0f %14.0f %8.2f %10.1f %15.2f%% %15.2f%%\n", streams, on.windows_per_second,
                    off.windows_per_second, on.windows_per_second / off.windows_per_second, on.mean_batch,
                    100.0 * on.cpu_share_per_stream, 100.0 * off.cpu_share_per_stream);
    }
    double load[1] = {0};
    for (int round = 0; round < 3; ++round) {
        ggml_runtime::set_threads_by_work(false);
        const Figures fixed = run(1, false, seconds);
        ggml_runtime::set_threads_by_work(true);
        const Figures by_work = run(1, false, seconds);
        getloadavg(load, 1);
        std::printf("1 stream, round %d: cpu/stream %.2f%% with threads by work, %.2f%% on all 4 threads "
                    "(fixed/by work %.2f), load %.1f\n",
                    round + 1, 100.0 * by_work.cpu_share_per_stream, 100.0 * fixed.cpu_share_per_stream,
                    fixed.cpu_share_per_stream / by_work.cpu_share_per_stream, load[0]);
    }
    std::printf("target: CPU per stream under 1%% of one core per second of audio\n");
    return 0;
}
