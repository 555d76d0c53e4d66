// Micro-batcher throughput and per-request latency for 1, 4, 8 and 16 concurrent callers. The batch
// step costs a fixed 50 us per call plus 5 us per request under one lock, like a small graph run on a
// backend whose mutex serialises all graph work, so batching pays. Arg 0: batching off (every request
// runs inline); arg 1: batching on with the cohort target set to the number of callers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "korvel/micro_batcher.h"

namespace {

using Batcher = korvel::asr::MicroBatcher<int, int, int>;

void busy_wait(std::chrono::microseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
    }
}

std::unique_ptr<Batcher>& shared_batcher() {
    static std::unique_ptr<Batcher> batcher;
    return batcher;
}

void BM_MicroBatcher(benchmark::State& state) {
    const bool batched = state.range(0) != 0;
    if (state.thread_index() == 0) {
        korvel::asr::BatchingConfig c;
        c.enabled = batched;
        c.max_batch = 16;
        c.max_wait_us = 2000;
        c.queue_capacity = 256;
        shared_batcher() = std::make_unique<Batcher>(c, [](const int&, std::vector<int> requests) {
            static std::mutex backend;
            std::lock_guard lock(backend);
            busy_wait(std::chrono::microseconds(50 + 5 * requests.size()));
            return requests;
        });
    }
    // Every caller announces the whole cohort, as the recognizer does.
    const int target = state.threads();
    double latency_us = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(shared_batcher()->run(0, 1, target));
        latency_us +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["latency_us"] = benchmark::Counter(latency_us / static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        const korvel::asr::BatchMetrics m = shared_batcher()->metrics();
        state.counters["mean_batch"] = m.batches ? static_cast<double>(m.items) / m.batches : 0.0;
    }
}

}  // namespace

BENCHMARK(BM_MicroBatcher)
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(4)
    ->Threads(8)
    ->Threads(16)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
