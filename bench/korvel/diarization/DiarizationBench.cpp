// Diarization on a full-size Sortformer geometry (encoder d_model 512 x 17 layers, transformer 18 x 192,
// 4 speakers, 128 mel bands) with random F16 matrices:
// - offline real-time factor for 60 s and 300 s;
// - streaming ("streaming" geometry) with 1, 4 and 8 concurrent streams, batching on and off in the same
//   run: real-time factor of one stream and the throughput ratio on / off.
// Sessions run every backend at 4 compute threads. Streams last KORVEL_BENCH_STREAM_SECONDS (default 30).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "asr/diarization/diar_model.h"
#include "auxiliary_models.h"
#include "gguf_model_writer.h"
#include "korvel/asr/diarization_stream.h"
#include "korvel/asr/diarizer.h"
#include "runtime/ggml/backend.h"
#include "weight_source.h"

namespace {

using korvel::asr::BatchingConfig;
using korvel::asr::DiarGeometry;
using korvel::asr::DiarModel;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 16000;

int stream_seconds() {
    const char* v = std::getenv("KORVEL_BENCH_STREAM_SECONDS");
    return v ? std::max(1, std::atoi(v)) : 30;
}

// The full-size model file, written once per run into a temporary directory.
const std::string& model_path() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/diar-bench-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        korvel::testmodels::SortformerRecipe r;
        r.encoder.d_model = 512;
        r.encoder.n_layers = 17;
        r.encoder.n_heads = 8;
        r.encoder.d_ff = 2048;
        r.encoder.conv_kernel_size = 9;
        r.encoder.subsampling_factor = 8;
        r.encoder.subsampling_conv_channels = 256;
        r.encoder.feat_in = 128;
        r.encoder.pos_emb_max_len = 5000;
        r.hidden_size = 192;
        r.inner_size = 768;
        r.heads = 8;
        r.blocks = 18;
        r.speakers = 4;
        korvel::testmodels::GgufModelWriter w;
        w.set_matrix_type_filter(GGML_TYPE_F16, [](const std::string& n) {
            const bool weight = n.size() > 7 && n.compare(n.size() - 7, 7, ".weight") == 0;
            // The matrices of the linear layers, as the encoder benchmark stores them; norms stay F32.
            const bool matrix = n.find("linear") != std::string::npos || n.find("pointwise") != std::string::npos ||
                                n.find("pre_encode.out") != std::string::npos ||
                                n.rfind("transformer.", 0) == 0 || n.rfind("encoder_proj", 0) == 0 ||
                                n.rfind("head.", 0) == 0;
            return weight && matrix && n.find("norm") == std::string::npos;
        });
        korvel::testmodels::WeightSource src(5);
        korvel::testmodels::fill_sortformer_model(w, src, r);
        w.write(dir + "/sortformer-large.gguf");
        std::atexit([] {
            std::filesystem::remove_all(std::filesystem::path(model_path()).parent_path());
        });
        return dir + "/sortformer-large.gguf";
    }();
    return path;
}

std::vector<float> speechlike(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 0.1f);
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = g(rng) * (((i / 8000) % 3) != 2 ? 1.0f : 0.05f);
    return v;
}

void BM_OfflineRealTimeFactor(benchmark::State& state) {
    const int seconds = int(state.range(0));
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    DiarModel model(manager, model_path(), BatchingConfig{});
    const std::vector<float> audio = speechlike(size_t(seconds) * kRate, 1);
    long long frames = 0;
    // The first run builds the graph; for the long input its cost is small beside the run itself.
    if (seconds <= 60) model.diarize_offline(audio.data(), audio.size(), &frames);
    double dt = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        model.diarize_offline(audio.data(), audio.size(), &frames);
        dt = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(dt);
    }
    state.counters["rtf"] = dt / seconds;
    state.counters["threads_per_backend"] = 4;
    state.counters["frames"] = double(frames);
}

// Wall time of `streams` concurrent streams of `seconds` each, fed in 100 ms pieces.
double run_streams(const std::shared_ptr<DiarModel>& model, int streams, int seconds) {
    const std::vector<float> audio = speechlike(size_t(seconds) * kRate, 2);
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < streams; ++s) {
        threads.emplace_back([&, s] {
            korvel::asr::set_batch_cohort_target(streams);
            korvel::asr::DiarizationStream stream(model, DiarGeometry::preset("streaming"));
            for (size_t at = 0; at < audio.size(); at += 1600)
                stream.push(audio.data() + at, std::min<size_t>(1600, audio.size() - at), kRate);
            stream.finish();
            (void)s;
        });
    }
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_StreamingBatchingOnOff(benchmark::State& state) {
    const int streams = int(state.range(0)), seconds = stream_seconds();
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    BatchingConfig on;
    on.enabled = true;
    on.max_batch = streams;
    on.max_wait_us = 20000;
    on.queue_capacity = 64;
    auto batched = std::make_shared<DiarModel>(manager, model_path(), on);
    auto unbatched = std::make_shared<DiarModel>(manager, model_path(), BatchingConfig{});
    double with = 0, without = 0;
    for (auto _ : state) {
        with = run_streams(batched, streams, seconds);
        without = run_streams(unbatched, streams, seconds);
        state.SetIterationTime(with);
    }
    state.counters["stream_seconds"] = seconds;
    state.counters["rtf_per_stream_on"] = with / seconds;
    state.counters["rtf_per_stream_off"] = without / seconds;
    state.counters["throughput_on_over_off"] = without / with;
    state.counters["threads_per_backend"] = 4;
}

}  // namespace

BENCHMARK(BM_OfflineRealTimeFactor)->Arg(60)->Arg(300)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_StreamingBatchingOnOff)->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
