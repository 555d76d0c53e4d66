// Log-mel front end: milliseconds per second of 16 kHz audio on the CPU path and the graph path, for
// 80 and 128 mel bands, against a plain implementation (direct DFT per bin) measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/backend.h"

namespace {

constexpr size_t kSeconds = 4;
constexpr size_t kSamples = kSeconds * 16000;

korvel::asr::MelSpecConfig config(int n_mels) {
    korvel::asr::MelSpecConfig c;
    c.n_mels = n_mels;
    c.normalize = true;
    return c;
}

const std::vector<float>& audio() {
    static const std::vector<float> x = [] {
        std::mt19937 rng(1);
        std::normal_distribution<float> d(0.0f, 0.1f);
        std::vector<float> v(kSamples);
        for (float& s : v) s = d(rng);
        return v;
    }();
    return x;
}

ggml_runtime::BackendManager& manager() {
    static ggml_runtime::BackendManager& m = []() -> ggml_runtime::BackendManager& {
        ggml_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        static ggml_runtime::BackendManager created(ggml_runtime::Params{false, 0, ""});
        return created;
    }();
    return m;
}

void report(benchmark::State& state) {
    // Seconds of audio per second of compute; milliseconds per audio second is 1000 over this.
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void BM_LogMelCpu(benchmark::State& state) {
    korvel::asr::MelSpectrogramExtractor fe(config(static_cast<int>(state.range(0))), nullptr, {});
    std::vector<float> out;
    int frames = 0;
    for (auto _ : state) {
        fe.compute(audio().data(), audio().size(), out, frames, true, true);
        benchmark::DoNotOptimize(out.data());
    }
    report(state);
}

void BM_LogMelGraph(benchmark::State& state) {
    korvel::asr::MelSpectrogramExtractor fe(config(static_cast<int>(state.range(0))), &manager(), {},
                                            korvel::asr::MelSpectrogramExtractor::ForceGraphPath{});
    std::vector<float> out;
    int frames = 0;
    for (auto _ : state) {
        fe.compute(audio().data(), audio().size(), out, frames, true, true);
        benchmark::DoNotOptimize(out.data());
    }
    report(state);
}

// The plain way: frame, window, a direct DFT per bin, filterbank, logarithm.
void BM_LogMelPlainReference(benchmark::State& state) {
    const korvel::asr::MelSpecConfig c = config(static_cast<int>(state.range(0)));
    korvel::asr::MelSpectrogramExtractor fe(c, nullptr, {});
    const std::vector<float>& w = fe.window();
    const std::vector<float>& basis = fe.mel_basis();
    const int n_fft = c.n_fft, hop = 160, bins = n_fft / 2 + 1, win = static_cast<int>(w.size());
    const int offset = (n_fft - win) / 2;
    std::vector<float> cos_table(static_cast<size_t>(n_fft)), sin_table(static_cast<size_t>(n_fft));
    for (int i = 0; i < n_fft; ++i) {
        cos_table[i] = static_cast<float>(std::cos(2 * M_PI * i / n_fft));
        sin_table[i] = static_cast<float>(std::sin(2 * M_PI * i / n_fft));
    }
    std::vector<float> padded(kSamples + n_fft, 0.0f), frame(static_cast<size_t>(n_fft)),
        power(static_cast<size_t>(bins));
    std::vector<float> out;
    for (auto _ : state) {
        for (size_t i = 0; i < kSamples; ++i)
            padded[n_fft / 2 + i] = i ? audio()[i] - 0.97f * audio()[i - 1] : audio()[0];
        const int frames = static_cast<int>(kSamples / hop) + 1;
        out.assign(static_cast<size_t>(frames) * c.n_mels, 0.0f);
        for (int t = 0; t < frames; ++t) {
            std::fill(frame.begin(), frame.end(), 0.0f);
            for (int j = 0; j < win; ++j) frame[offset + j] = padded[t * hop + offset + j] * w[j];
            for (int k = 0; k < bins; ++k) {
                float re = 0, im = 0;
                for (int j = 0; j < n_fft; ++j) {
                    const int idx = (k * j) % n_fft;
                    re += frame[j] * cos_table[idx];
                    im -= frame[j] * sin_table[idx];
                }
                power[k] = re * re + im * im;
            }
            for (int m = 0; m < c.n_mels; ++m) {
                float s = 0;
                for (int k = 0; k < bins; ++k) s += basis[m * bins + k] * power[k];
                out[t * c.n_mels + m] = std::log(s + c.log_guard);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state);
}

}  // namespace

BENCHMARK(BM_LogMelPlainReference)->Arg(80)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogMelCpu)->Arg(80)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogMelGraph)->Arg(80)->Arg(128)->Unit(benchmark::kMillisecond);
