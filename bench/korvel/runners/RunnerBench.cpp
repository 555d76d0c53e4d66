// The recognition runners, 4 compute threads per backend.
//
// Buffered CTC stream: a CTC model of FastConformer-L geometry (d_model 512, 17 layers, 8 heads, d_ff
// 2048, factor 8; random F16 matrices) streams speech-like audio in 100 ms pieces with chunk 1.0 /
// left 2.0 / right 0.5 s. Printed: p50 and p99 of step() over the steps that ran a chunk, against the
// same figures for a step without a chunk (the baseline of this run), and the resident memory every
// tenth of the stream, which must stay flat.
//
// Offline runner: 200 utterances of distinct lengths from 2 to 30 s on the generated CTC model, without
// and with a 500 ms padding bucket: encoder graphs cached and resident memory growth (the model keeps
// up to 128 graphs).
//
// usage: RunnerBench [stream seconds, default 600; 3600 for the hour]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"
#include "asr/recognizer/buffered_stream_runner.h"
#include "asr/recognizer/offline_runner.h"
#include "BenchModels.h"
#include "BenchTiming.h"

namespace {

using namespace korvel::asr;

double resident_mb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

void buffered_stream(double seconds) {
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    std::unique_ptr<AsrModel> model;
    {
        korvel_bench::ScratchDir dir("korvel-runner-bench");
        korvel_bench::write_large_model(dir.path() + "/ctc-large.gguf", korvel_bench::Head::ctc, false);
        model = AsrModel::load(manager, dir.path() + "/ctc-large.gguf", BatchingConfig{});
    }
    RecognizerConfig c;
    c.chunk_size = 1.0f;
    c.left_padding = 2.0f;
    c.right_padding = 0.5f;
    BufferedStreamRunner runner(static_cast<CtcModel*>(model.get()), c, nullptr);
    const std::vector<float> piece_source = korvel_bench::speech_like(16000 * 10, 16000, 7);
    std::vector<double> chunk_ms, idle_ms;
    const int pieces = int(seconds * 10);
    std::printf("buffered CTC stream, FastConformer-L geometry, chunk 1.0 / left 2.0 / right 0.5 s, %.0f s\n", seconds);
    std::printf("%10s %12s\n", "audio s", "resident MB");
    for (int i = 0; i < pieces; ++i) {
        runner.feed_audio(piece_source.data() + size_t(i % 100) * 1600, 1600);
        const uint64_t before = runner.chunk_position();
        const auto t0 = std::chrono::steady_clock::now();
        runner.step();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        (runner.chunk_position() != before ? chunk_ms : idle_ms).push_back(ms);
        if ((i + 1) % std::max(pieces / 10, 1) == 0) std::printf("%10.0f %12.1f\n", double(i + 1) / 10.0, resident_mb());
    }
    std::printf("step() with a chunk: p50 %.1f ms, p99 %.1f ms (%zu chunks); without: p50 %.3f ms; "
                "chunk p50 / real time of a chunk %.3f\n",
                korvel_bench::percentile(chunk_ms, 0.5), korvel_bench::percentile(chunk_ms, 0.99), chunk_ms.size(), korvel_bench::percentile(idle_ms, 0.5),
                korvel_bench::percentile(chunk_ms, 0.5) / 1000.0);
}

// One bucket setting in a process of its own, so that memory freed by the other setting cannot hide
// this one's growth.
void offline_graph_cache(int bucket) {
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    const std::vector<float> audio = korvel_bench::speech_like(16000 * 30, 16000, 3);
    BatchingConfig b;
    b.offline_pad_bucket_ms = bucket;
    auto model = AsrModel::load(manager, std::string(VINTRA_TEST_MODELS_DIR) + "/ctc.gguf", b);
    RecognizerConfig c;
    c.batching = b;
    const double before = resident_mb();
    for (int u = 0; u < 200; ++u) {
        const size_t n = size_t(32000 + (u * 2251) % (16000 * 28));  // distinct lengths, 2 .. 30 s
        OfflineRunner runner(model.get(), c);
        runner.feed_audio(audio.data(), n);
        runner.finalize();
    }
    std::printf("%10d %14zu %18.1f\n", bucket, static_cast<CtcModel*>(model.get())->session().graph_cache_size(),
                resident_mb() - before);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    std::printf("4 compute threads per backend\n");
    std::printf("offline runner, 200 utterances of 2 .. 30 s, generated CTC model (up to 128 graphs)\n");
    std::printf("%10s %14s %18s\n", "bucket ms", "graphs cached", "resident growth MB");
    std::fflush(stdout);
    for (int bucket : {0, 500}) {
        const pid_t child = fork();
        if (child == 0) {
            offline_graph_cache(bucket);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    buffered_stream(seconds);
    return 0;
}
