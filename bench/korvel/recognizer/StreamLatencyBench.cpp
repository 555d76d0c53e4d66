// Live streams at real-time pace: N cohort streams of one recognizer, each on a thread of its own,
// push 100 ms pieces of 16 kHz audio on a shared schedule (piece k at start + k x 100 ms) and drain next()
// after every push. Printed per case: p50 and p99 of the next() calls that returned a result (interim or
// final), the number of such calls, and how far the slowest stream fell behind its schedule (a stream
// keeps up when that stays below a piece). The baseline of the run is the same case with cross-stream
// batching off.
//
// Models of FastConformer-L geometry with random F16 matrices: buffered CTC (chunk 1.0 / left 2.0 /
// right 0.5 s) and cache-aware RNN-T (L 70 / R 13: 1.12 s chunks). Batching as the engines set it: at most
// 16 per batch, 5 ms batch wait, 20 ms cohort wait, 16 stream slots. Targets: one stream p99 below
// 150 ms; 16 streams with batching on p99 below one chunk.
//
// Sessions run at 4 compute threads (the product's count); --threads measures other counts through the
// benchmark-only override. --max-batch sets the batch limit (the engines' 16 by default), and the stream
// slots follow the most streams asked for; --no-baseline skips the cases with batching off.
//
// Per batched transducer case, the profile behind the figures: encoder cohorts (batches, mean size,
// single-chunk batches, batches cut by the wait) and the decoder scheduler's predictor and joint batches
// with their queue waits, graph builds of both sessions, the worst lag and the resident memory in each
// 10 s (flat when the streams keep up and nothing grows), the symbols the transducer emitted per
// stream-second in each 10 s (the decoder's load: --blank-bias sets the generated joint's blank bias,
// 1.0 by default, and with it how often the random model emits), the resident memory once every stream has
// pushed each minute of its audio (flat however far the streams fall behind: next() encodes what was
// pushed before it returns, so no backlog builds up), peak memory, and the encoder step's achieved
// GFLOP/s over its compute time beside the GFLOP/s of sgemm on the same products at the mean cohort's
// rows and the same thread count, in the same run (target ratio >= 0.6). Audio repeats after a minute.
// Per batched CTC case, the window batches (count, mean size, batches of one, batches cut by the wait,
// queue wait), the graph builds and the windows' achieved GFLOP/s over their compute time. The 1-minute
// load average of the machine is printed with every case.
//
// With --speech N, the two trained models instead, with the engines' settings and the real voice activity:
// the live model (cache-aware RNN-T) beside the CTC preview (buffered CTC) in the same run, each stream N
// held-out sentences with 2 s of silence after each. Printed per model and stream count: onset to first
// partial (p50, p99), the sentences of 0.8 s or more that showed a partial before their final, and the
// median gap between partials while a sentence is spoken; then the live model's figures over the preview's.
//
// usage: StreamLatencyBench [--threads 4] [--streams 1,4,16] [--seconds 20] [--models ctc,rnnt] [--speech N]
//                           [--max-batch 16] [--no-baseline] [--blank-bias 1.0]
#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchModels.h"
#include "BenchTiming.h"
#include "EngineRecognizerConfig.h"
#include "RealSpeech.h"
#include "SgemmRoofline.h"
#include "SpokenLatency.h"
#include "korvel/asr/recognition_stream.h"
#include "korvel/asr/recognizer.h"
#include "asr/encoder/cache_aware_encoder.h"
#include "asr/model/ctc_model.h"
#include "asr/model/rnnt_model.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

// The benchmark's view into a recognizer's model, for the batching profile of a case.
class RecognizerTestAccess {
  public:
    static RnntModel* rnnt(Recognizer& r) { return dynamic_cast<RnntModel*>(r.model_.get()); }
    static CtcModel* ctc(Recognizer& r) { return dynamic_cast<CtcModel*>(r.model_.get()); }
};

}  // namespace korvel::asr

namespace {

using namespace korvel::asr;
using Clock = std::chrono::steady_clock;

constexpr size_t kPiece = 1600;  // 100 ms at 16 kHz
constexpr auto kPieceTime = std::chrono::milliseconds(100);

struct Options {
    std::vector<int> threads{4};
    std::vector<int> streams{1, 4, 16};
    double seconds = 20.0;
    bool ctc = true;
    bool rnnt = true;
    int speech = 0;  // sentences per stream of the trained-model cases; 0 runs the generated models
    int max_batch = 16;
    bool baseline = true;  // the same cases with batching off first
};

// Slots for the most streams of a run: a recognizer holds one per open stream.
BatchingConfig batching(bool on, const Options& o) {
    BatchingConfig b;
    b.enabled = on;
    b.max_batch = on ? o.max_batch : 1;
    b.max_wait_us = on ? 5000 : 0;
    b.queue_capacity = 2048;
    b.cohort_wait_us = on ? 20000 : 0;
    b.stream_slots = std::max(16, *std::max_element(o.streams.begin(), o.streams.end()));
    return b;
}

RecognizerConfig config(const std::string& model, bool batched, const Options& o) {
    RecognizerConfig c;
    c.model_path = model;
    c.batching = batching(batched, o);
    c.chunk_size = 1.0f;
    c.left_padding = 2.0f;
    c.right_padding = 0.5f;
    c.rnnt_right_context = -1;
    c.postproc.executor_threads = 2;
    c.postproc.executor_queue_capacity = 64;
    return c;
}

struct Case {
    std::vector<double> result_ms;  // next() calls that returned a result, every stream
    double worst_lag_ms = 0.0;
    std::vector<double> window_lag_ms;  // the worst lag of any stream in each 10 s of the schedule
    std::vector<double> window_rss_mb;  // resident memory at the end of each 10 s
    std::vector<double> minute_rss_mb;  // resident memory once every stream has pushed each minute of audio
    std::vector<double> window_symbols;  // a transducer's predictor rows (symbols emitted) per stream-second
};

constexpr size_t kWindowPieces = 100;  // 10 s
constexpr size_t kMinutePieces = 600;
// A stream's audio repeats after a minute: 64 streams of ten minutes held whole would be 2.5 GB of
// samples, which would hide what the recognizer itself holds.
constexpr size_t kLoopSamples = 60 * 16000;

double status_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::stod(line.substr(n)) / 1024.0;
    return 0.0;
}

double load_average() {
    double one = 0.0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

// The transducer's batching over one case: encoder cohorts, the decoder scheduler's batches and waits,
// graph builds of the encoder and decoder sessions.
struct BatchProfile {
    BatchMetrics encoder, predictor, joint;
    uint64_t encoder_builds = 0, decoder_builds = 0;
    double encoder_ops = 0, encoder_s = 0, decoder_s = 0;
    int chunk_frames = 0;
    BatchMetrics ctc;  // the CTC model's window batches, their graph builds, arithmetic and compute time
    uint64_t ctc_builds = 0;
    double ctc_ops = 0, ctc_s = 0;
};

BatchProfile batch_profile(Recognizer& recognizer) {
    BatchProfile p;
    if (CtcModel* c = RecognizerTestAccess::ctc(recognizer)) {
        p.ctc = c->batch_metrics();
        p.ctc_builds = c->session().graph_cache_misses();
        p.ctc_ops = c->session().operations_run();
        p.ctc_s = c->session().compute_seconds();
        return p;
    }
    RnntModel* m = RecognizerTestAccess::rnnt(recognizer);
    if (m == nullptr) return p;
    p.encoder = m->encoder_batch_metrics();
    p.predictor = m->predictor_batch_metrics();
    p.joint = m->joint_batch_metrics();
    if (m->cache_encoder() != nullptr && m->cache_encoder()->session() != nullptr) {
        const ggml_runtime::Session* e = m->cache_encoder()->session();
        p.encoder_builds = e->graph_cache_misses();
        p.encoder_ops = e->operations_run();
        p.encoder_s = e->compute_seconds();
        p.chunk_frames = m->cache_chunk_frames();
    }
    p.decoder_builds = m->decoder_session().graph_cache_misses();
    p.decoder_s = m->decoder_session().compute_seconds();
    return p;
}

// GFLOP/s of sgemm on the encoder step's products for `rows` frames (a cohort's chunks together),
// weighted as a FastConformer-L layer runs them; best of five per shape, as on a shared machine the
// fastest run is the least disturbed.
double sgemm_roofline(int rows, int threads) {
    const int d = 512, ff = 2048;
    return bench_support::sgemm_roofline(
        {{rows, ff, d, 2}, {rows, d, ff, 2}, {rows, 3 * d, d, 1}, {rows, d, d, 2}, {rows, 2 * d, d, 1}}, threads);
}

void print_profile(const BatchProfile& a, const BatchProfile& b) {
    auto mean = [](uint64_t items, uint64_t batches) { return batches > 0 ? double(items) / double(batches) : 0.0; };
    auto line = [&](const char* name, const BatchMetrics& x, const BatchMetrics& y) {
        const uint64_t n = y.batches - x.batches, items = y.items - x.items;
        std::printf("    %-9s batches %6llu  mean size %5.2f  largest %3llu  alone %6llu  deadline %6llu  "
                    "queue wait %8.1f ms\n",
                    name, (unsigned long long)n, mean(items, n), (unsigned long long)y.max_batch_size,
                    (unsigned long long)(y.single_item_batches - x.single_item_batches),
                    (unsigned long long)(y.deadline_batches - x.deadline_batches),
                    double(y.queue_wait_ns - x.queue_wait_ns) / 1e6);
    };
    if (b.ctc.batches > 0) {
        line("CTC", a.ctc, b.ctc);
        const double seconds = b.ctc_s - a.ctc_s;
        std::printf("    graph builds: CTC %llu  windows %.1f GFLOP/s over %.1f s of compute\n",
                    (unsigned long long)(b.ctc_builds - a.ctc_builds),
                    seconds > 0 ? (b.ctc_ops - a.ctc_ops) / seconds / 1e9 : 0.0, seconds);
        return;
    }
    line("encoder", a.encoder, b.encoder);
    line("predictor", a.predictor, b.predictor);
    line("joint", a.joint, b.joint);
    std::printf("    graph builds: encoder %llu  decoder %llu\n",
                (unsigned long long)(b.encoder_builds - a.encoder_builds),
                (unsigned long long)(b.decoder_builds - a.decoder_builds));
    const uint64_t batches = b.encoder.batches - a.encoder.batches;
    const double seconds = b.encoder_s - a.encoder_s;
    if (batches == 0 || seconds <= 0) return;
    // The roofline at the rows of the case's mean cohort (padded as the encoder pads: three chunks at least).
    const double cohort = double(b.encoder.items - a.encoder.items) / double(batches);
    const int rows = b.chunk_frames * std::max(3, int(std::lround(cohort)));
    const double achieved = (b.encoder_ops - a.encoder_ops) / seconds / 1e9;
    const double roofline = sgemm_roofline(rows, ggml_runtime::compute_threads());
    std::printf("    encoder step: %.1f GFLOP/s over %.1f s of compute (decoder graphs %.1f s); sgemm at %d rows "
                "%.1f GFLOP/s; ratio %.2f (target >= 0.6)\n",
                achieved, seconds, b.decoder_s - a.decoder_s, rows, roofline, achieved / roofline);
}

// A stream's failure ends the run saying where it happened: which stream, how far into the case.
template <typename F>
void or_exit(int stream, Clock::time_point start, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::fprintf(stderr, "stream %d failed %.1f s into the case: %s\n", stream, seconds, e.what());
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

Case run_case(Recognizer& recognizer, int n, double seconds) {
    const size_t samples = size_t(seconds * 16000.0);
    std::vector<std::vector<float>> audio;
    for (int i = 0; i < n; ++i)
        audio.push_back(korvel_bench::speech_like(std::min(samples, kLoopSamples), 16000, 11 + unsigned(i)));
    Case out;
    out.minute_rss_mb.assign(samples / (kMinutePieces * kPiece), 0.0);
    std::vector<int> minute_reached(out.minute_rss_mb.size(), 0);
    std::mutex lock;
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(200);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            or_exit(int(i), start, [&] {
                AsrRequestOptions options;
                options.automatic_punctuation = true;
                auto stream = recognizer.streaming_recognize(options, "en-US", true);
                std::vector<double> mine;
                std::vector<double> windows;
                double lag = 0.0;
                const std::vector<float>& a = audio[size_t(i)];
                size_t k = 0;
                for (size_t at = 0; at < samples; at += kPiece, ++k) {
                    const Clock::time_point due = start + k * kPieceTime;
                    std::this_thread::sleep_until(due);
                    const double late = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
                    lag = std::max(lag, late);
                    if (k % kWindowPieces == 0) windows.push_back(0.0);
                    windows.back() = std::max(windows.back(), late);
                    const size_t from = at % kLoopSamples;
                    stream->push(a.data() + from, std::min(kPiece, a.size() - from), 16000);
                    for (;;) {
                        const auto t0 = Clock::now();
                        auto r = stream->next();
                        if (!r) break;
                        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    }
                    if ((k + 1) % kMinutePieces == 0 && (k + 1) / kMinutePieces <= out.minute_rss_mb.size()) {
                        // The last stream to finish the minute reads the memory that minute left.
                        std::lock_guard<std::mutex> guard(lock);
                        const size_t m = (k + 1) / kMinutePieces - 1;
                        if (++minute_reached[m] == n) out.minute_rss_mb[m] = status_mb("VmRSS:");
                    }
                }
                (void)stream->finish();
                std::lock_guard<std::mutex> guard(lock);
                out.result_ms.insert(out.result_ms.end(), mine.begin(), mine.end());
                out.worst_lag_ms = std::max(out.worst_lag_ms, lag);
                if (out.window_lag_ms.size() < windows.size()) out.window_lag_ms.resize(windows.size(), 0.0);
                for (size_t w = 0; w < windows.size(); ++w) out.window_lag_ms[w] = std::max(out.window_lag_ms[w], windows[w]);
            });
        });
    }
    std::atomic<bool> done{false};
    RnntModel* transducer = RecognizerTestAccess::rnnt(recognizer);
    std::thread sampler([&] {
        uint64_t symbols = transducer != nullptr ? transducer->predictor_batch_metrics().items : 0;
        const double stream_seconds = double(n) * std::chrono::duration<double>(kWindowPieces * kPieceTime).count();
        for (size_t w = 1; !done.load(); ++w) {
            const Clock::time_point at = start + w * kWindowPieces * kPieceTime;
            while (!done.load() && Clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (done.load()) break;
            out.window_rss_mb.push_back(status_mb("VmRSS:"));
            if (transducer == nullptr) continue;
            const uint64_t now = transducer->predictor_batch_metrics().items;
            out.window_symbols.push_back(double(now - symbols) / stream_seconds);
            symbols = now;
        }
    });
    for (auto& t : threads) t.join();
    done.store(true);
    sampler.join();
    return out;
}

void bench_model(const std::string& label, const std::string& path, const Options& o) {
    for (bool batched : {false, true}) {
        if (!batched && !o.baseline) continue;
        Recognizer recognizer(config(path, batched, o));
        recognizer.warmup();
        for (int threads : o.threads) {
            ggml_runtime::set_compute_threads_override(threads);
            for (int n : o.streams) {
                const BatchProfile before = batch_profile(recognizer);
                const Case c = run_case(recognizer, n, o.seconds);
                std::printf("%-14s threads %d  batching %-3s  streams %2d  next() with a result: p50 %7.1f ms  "
                            "p99 %7.1f ms  (%zu calls)  worst lag %7.1f ms  load %.1f\n",
                            label.c_str(), ggml_runtime::compute_threads(), batched ? "on" : "off", n,
                            korvel_bench::percentile(c.result_ms, 0.5), korvel_bench::percentile(c.result_ms, 0.99),
                            c.result_ms.size(), c.worst_lag_ms, load_average());
                std::printf("    worst lag per 10 s:");
                for (double l : c.window_lag_ms) std::printf(" %.0f", l);
                std::printf(" ms\n    resident per 10 s:");
                for (double r : c.window_rss_mb) std::printf(" %.0f", r);
                std::printf(" MB  peak %.0f MB\n", status_mb("VmHWM:"));
                if (!c.window_symbols.empty()) {
                    // A trained model emits a few symbols per second of speech (about 4 for a lecture);
                    // the generated one's rate is set by --blank-bias.
                    std::printf("    symbols emitted per stream-second per 10 s:");
                    for (double r : c.window_symbols) std::printf(" %.1f", r);
                    std::printf("\n");
                }
                if (!c.minute_rss_mb.empty()) {
                    std::printf("    resident per minute of audio:");
                    for (double r : c.minute_rss_mb) std::printf(" %.0f", r);
                    std::printf(" MB\n");
                }
                if (batched) print_profile(before, batch_profile(recognizer));
                std::fflush(stdout);
            }
        }
        ggml_runtime::set_compute_threads_override(0);
    }
}

// N streams of spoken sentences at real-time pace on one recognizer; every caption with its arrival time.
korvel_bench::LatencyFigures run_speech_case(Recognizer& recognizer, const std::vector<korvel_bench::SpokenStream>& audio) {
    const size_t n = audio.size();
    std::vector<std::vector<korvel_bench::CaptionEvent>> events(n);
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(200);
    // Piece k holds what was spoken in the 100 ms before it is pushed.
    const Clock::time_point zero = start - kPieceTime;
    auto ms_since_zero = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - zero).count(); };
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            or_exit(int(i), start, [&] {
                auto stream = recognizer.streaming_recognize(AsrRequestOptions{}, "en-US", true);
                const std::vector<int16_t>& pcm = audio[i].pcm;
                std::vector<float> piece;
                size_t k = 0;
                for (size_t at = 0; at < pcm.size(); at += kPiece, ++k) {
                    std::this_thread::sleep_until(start + k * kPieceTime);
                    piece.assign(pcm.begin() + long(at), pcm.begin() + long(std::min(pcm.size(), at + kPiece)));
                    for (float& v : piece) v /= 32768.0f;
                    stream->push(piece.data(), piece.size(), 16000);
                    while (auto r = stream->next()) events[i].push_back({ms_since_zero(), r->is_final});
                }
                (void)stream->finish();
                events[i].push_back({ms_since_zero(), true});
            });
        });
    }
    for (auto& t : threads) t.join();
    korvel_bench::LatencyFigures figures;
    for (size_t i = 0; i < n; ++i) figures.add(audio[i], events[i]);
    return figures;
}

void bench_speech(const Options& o) {
    const std::pair<std::string, std::string> models[] = {{"CTC preview", korvel_test::real::kTinyModel},
                                                          {"live RNN-T", korvel_test::real::kLiveModel}};
    std::vector<std::vector<korvel_bench::LatencyFigures>> figures(2);
    for (size_t m = 0; m < 2; ++m) {
        Recognizer recognizer(engine::engineRecognizerConfig({models[m].second, korvel_test::real::kVadModel, "", "", ""}));
        recognizer.warmup();
        for (int n : o.streams) {
            std::vector<korvel_bench::SpokenStream> audio;
            for (int i = 0; i < n; ++i)
                audio.push_back(korvel_bench::spoken_stream(size_t(i * o.speech), size_t(o.speech), 32000));
            figures[m].push_back(run_speech_case(recognizer, audio));
            std::printf("%-12s streams %2d  %s\n", models[m].first.c_str(), n, figures[m].back().summary().c_str());
            std::fflush(stdout);
        }
    }
    for (size_t c = 0; c < o.streams.size(); ++c) {
        const korvel_bench::LatencyFigures& live = figures[1][c];
        const korvel_bench::LatencyFigures& ctc = figures[0][c];
        auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
        std::printf("streams %2d  live / preview: first partial p50 %.2f  p99 %.2f  partial gap p50 %.2f\n", o.streams[c],
                    ratio(korvel_bench::percentile(live.first_partial_ms, 0.5), korvel_bench::percentile(ctc.first_partial_ms, 0.5)),
                    ratio(korvel_bench::percentile(live.first_partial_ms, 0.99), korvel_bench::percentile(ctc.first_partial_ms, 0.99)),
                    ratio(korvel_bench::percentile(live.gap_ms, 0.5), korvel_bench::percentile(ctc.gap_ms, 0.5)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) o.threads = korvel_bench::parse_list(argv[++i]);
        else if (a == "--streams" && i + 1 < argc) o.streams = korvel_bench::parse_list(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc) o.seconds = std::atof(argv[++i]);
        else if (a == "--speech" && i + 1 < argc) o.speech = std::atoi(argv[++i]);
        else if (a == "--max-batch" && i + 1 < argc) o.max_batch = std::atoi(argv[++i]);
        else if (a == "--no-baseline") o.baseline = false;
        else if (a == "--blank-bias" && i + 1 < argc) korvel_bench::set_blank_bias(float(std::atof(argv[++i])));
        else if (a == "--models" && i + 1 < argc) {
            const std::string m = argv[++i];
            o.ctc = m.find("ctc") != std::string::npos;
            o.rnnt = m.find("rnnt") != std::string::npos;
        } else {
            std::printf("usage: %s [--threads 4] [--streams 1,4,16] [--seconds 20] [--models ctc,rnnt] [--speech N]\n"
                        "       [--max-batch 16] [--no-baseline] [--blank-bias 1.0]\n",
                        argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }
    if (o.speech > 0) {
        std::printf("trained models, %d held-out sentences per stream with 2 s of silence after each, in 100 ms "
                    "pieces at real-time pace; targets for the live model at one stream: first partial p50 < 400 ms, "
                    "p99 < 700 ms, every sentence of 0.8 s+ with a partial, partial gap p50 < 400 ms\n",
                    o.speech);
        bench_speech(o);
        return 0;
    }
    std::printf("%.0f s per stream in 100 ms pieces at real-time pace; targets: 1 stream p99 < 150 ms, 16 streams "
                "batched p99 < one chunk (1000 ms buffered CTC, 1120 ms cache-aware RNN-T)\n",
                o.seconds);
    // One model file at a time: each is removed with its folder once its cases are done.
    if (o.ctc) {
        korvel_bench::ScratchDir dir("korvel-stream-latency-bench");
        const std::string path = dir.path() + "/ctc.gguf";
        korvel_bench::write_large_model(path, korvel_bench::Head::ctc, false);
        bench_model("buffered CTC", path, o);
    }
    if (o.rnnt) {
        korvel_bench::ScratchDir dir("korvel-stream-latency-bench");
        const std::string path = dir.path() + "/rnnt-cache.gguf";
        korvel_bench::write_large_model(path, korvel_bench::Head::rnnt, true);
        bench_model("cache RNN-T", path, o);
    }
    return 0;
}
