// Resampler throughput in input samples per second for the capture rates the engines see.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "korvel/resampler.h"

namespace {

void BM_Resample(benchmark::State& state) {
    const int in = static_cast<int>(state.range(0)), out = static_cast<int>(state.range(1));
    std::vector<float> x(static_cast<size_t>(in));  // one second
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * i / in));
    std::vector<float> y;
    for (auto _ : state) {
        // 20 ms chunks, as a stream delivers them.
        korvel::audio::AudioResampler resampler(in, out);
        y.clear();
        const size_t chunk = static_cast<size_t>(in) / 50;
        for (size_t i = 0; i < x.size(); i += chunk)
            resampler.process(x.data() + i, std::min(chunk, x.size() - i), &y);
        resampler.finish(&y);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * in);
}

}  // namespace

BENCHMARK(BM_Resample)
    ->Args({48000, 16000})
    ->Args({44100, 16000})
    ->Args({8000, 16000})
    ->Unit(benchmark::kMillisecond);
