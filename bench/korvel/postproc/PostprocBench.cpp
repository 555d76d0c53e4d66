// Post-processing throughput:
// - Postprocessor::apply calls per second from 1 to 16 caller threads with 2 and 4 executor threads
//   (profanity masking on, plain final pass), against the same calls of apply_cpu + final pass made
//   directly on the callers' threads (the executor's overhead);
// - PnC with 16 callers and 30-token transcripts on a 6-layer, hidden-768 model with random weights,
//   batched against unbatched in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asr/pnc/pnc_model.h"
#include "asr/pnc/pnc_runner.h"
#include "auxiliary_models.h"
#include "gguf_model_writer.h"
#include "korvel/asr/postprocessor.h"
#include "runtime/ggml/backend.h"
#include "weight_source.h"

namespace {

using korvel::asr::AsrRequestOptions;
using korvel::asr::BatchingConfig;
using korvel::asr::PostprocConfig;
using korvel::asr::postproc::Postprocessor;
using Clock = std::chrono::steady_clock;

const std::string kText =
    "Today we talk about waves and sound, darn it, and the lecture starts at nine so see you next week";

std::string temp_dir() {
    char tmpl[] = "/tmp/postproc-bench-XXXXXX";
    return mkdtemp(tmpl);
}

// Calls per second of `callers` threads each making `calls` calls of `fn`.
template <typename Fn>
double calls_per_second(int callers, int calls, Fn fn) {
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&] {
            for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(fn());
        });
    for (auto& t : threads) t.join();
    return double(callers) * calls / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ApplyCallsPerSecond(benchmark::State& state) {
    const int callers = int(state.range(0)), executor_threads = int(state.range(1));
    const std::string dir = temp_dir();
    std::ofstream(dir + "/words.txt") << "darn\n";
    PostprocConfig cfg;
    cfg.profanity_words_path = dir + "/words.txt";
    cfg.executor_threads = executor_threads;
    cfg.executor_queue_capacity = 64;
    const Postprocessor p(cfg, nullptr, false, BatchingConfig{});
    std::filesystem::remove_all(dir);
    AsrRequestOptions opts;
    opts.profanity_filter = true;
    const int calls = 2000;
    double through_executor = 0, direct = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        through_executor = calls_per_second(callers, calls, [&] { return p.apply(kText, opts, nullptr, "en"); });
        direct = calls_per_second(callers, calls, [&] { return p.apply_cpu(kText, opts, nullptr, "en"); });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["apply_per_s"] = through_executor;
    state.counters["apply_cpu_direct_per_s"] = direct;
    state.counters["apply_over_direct"] = through_executor / direct;
}

std::string write_large_pnc(const std::string& dir) {
    korvel::testmodels::PncRecipe r;
    r.hidden = 768;
    r.layers = 6;
    r.heads = 12;
    r.inner = 3072;
    r.positions = 512;
    korvel::testmodels::GgufModelWriter w;
    korvel::testmodels::WeightSource src(3);
    korvel::testmodels::fill_pnc_model(w, src, r);
    w.write(dir + "/pnc-large.gguf");
    return dir + "/pnc-large.gguf";
}

// 30 tokens of the recipe's vocabulary, whole words.
const std::string kThirtyTokens =
    "how are you the lecture starts at nine hello world we talk about waves and sound today is a good day thank "
    "see next week how are you the lecture";

void BM_PncBatchedVsUnbatched(benchmark::State& state) {
    const int callers = 16, calls = 8;
    const std::string dir = temp_dir();
    const std::string path = write_large_pnc(dir);
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    BatchingConfig on;
    on.enabled = true;
    on.max_batch = callers;
    on.max_wait_us = 20000;
    on.queue_capacity = 64;
    korvel::asr::pnc::PncModel batched(manager, path, on), unbatched(manager, path, BatchingConfig{});
    std::filesystem::remove_all(dir);
    const korvel::asr::pnc::PncRunner rb(&batched), ru(&unbatched);
    double with = 0, without = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        with = calls_per_second(callers, calls, [&] {
            korvel::asr::set_batch_cohort_target(callers);
            return rb.postprocess(kThirtyTokens);
        });
        without = calls_per_second(callers, calls, [&] { return ru.postprocess(kThirtyTokens); });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["tokens"] = double(rb.tokenizer().tokenize(kThirtyTokens).size());
    state.counters["batched_per_s"] = with;
    state.counters["unbatched_per_s"] = without;
    state.counters["batched_over_unbatched"] = with / without;
    state.counters["mean_batch"] = double(batched.batch_metrics().items) / double(batched.batch_metrics().batches);
}

}  // namespace

BENCHMARK(BM_ApplyCallsPerSecond)
    ->ArgsProduct({{1, 2, 4, 8, 16}, {2, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PncBatchedVsUnbatched)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
