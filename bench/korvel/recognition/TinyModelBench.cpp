// Real-time factor of the trained tiny model at the session's 4 compute threads: offline on 10 s and
// 60 s of held-out speech (the offline runner cuts 60 s into segments the positional table covers), and
// buffered CTC streaming per 1 s chunk. When Debian's python3-torch is installed, the trainer's PyTorch
// forward runs on the same audio and weights (4 threads, OPENBLAS_NUM_THREADS=4) and the ratio is printed.
// The trainer's figure starts from features it computed beforehand; ours includes the front end, whose
// own time is printed beside it. Each figure is also measured with every graph on all 4 threads (the
// fixed count before graphs chose their threads by work), in the same run, with the load average.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "RealSpeech.h"
#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"
#include "asr/recognizer/buffered_stream_runner.h"
#include "asr/recognizer/offline_runner.h"
#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/session.h"

namespace {

using namespace korvel_test::real;
using Clock = std::chrono::steady_clock;

double best_ms(int repeats, const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

std::vector<float> seconds_of(const std::vector<float>& audio, int seconds) {
    std::vector<float> out(size_t(seconds) * 16000);
    for (size_t i = 0; i < out.size(); ++i) out[i] = audio[i % audio.size()];
    return out;
}

// The trainer's PyTorch timings {"10": ms, "60": ms}, or empty when torch is not installed.
nlohmann::json pytorch_ms(const std::vector<int16_t>& pcm) {
    if (std::system("/usr/bin/python3 -c 'import torch' >/dev/null 2>&1") != 0) return {};
    const std::string raw = (std::filesystem::temp_directory_path() /
                             ("korvel-tiny-bench-" + std::to_string(::getpid()) + ".raw")).string();
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * sizeof(int16_t)));
    const std::string cmd = "OPENBLAS_NUM_THREADS=4 OMP_NUM_THREADS=4 /usr/bin/python3 '" +
                            std::string(VINTRA_TINY_TRAINER) + "' bench --model '" + kTinyModel +
                            "' --pcm '" + raw + "' --threads 4 --seconds 10 60";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        ::pclose(p);
    }
    std::filesystem::remove(raw);
    try {
        return nlohmann::json::parse(out.substr(out.rfind('{')));
    } catch (const std::exception&) {
        std::fprintf(stderr, "PyTorch benchmark gave no result: %s\n", out.c_str());
        return {};
    }
}

}  // namespace

int main() {
    std::vector<int16_t> pcm;
    for (const Utterance& u : read_held_out()) {
        const std::vector<int16_t> one = synthesise(u);
        pcm.insert(pcm.end(), one.begin(), one.end());
        if (pcm.size() >= 60u * 16000) break;
    }
    const std::vector<float> audio = to_float(pcm);

    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = korvel::asr::AsrModel::load(backend, kTinyModel, {});
    korvel::asr::RecognizerConfig config;
    config.model_path = kTinyModel;
    korvel::asr::OfflineRunner offline(model.get(), config);

    std::printf("tiny model, 4 compute threads\n");
    const nlohmann::json torch = pytorch_ms(pcm);
    korvel::asr::MelSpectrogramExtractor front_end(model->frontend_config(), nullptr, {});
    for (int seconds : {10, 60}) {
        const std::vector<float> a = seconds_of(audio, seconds);
        auto offline_ms = [&] {
            return best_ms(3, [&] {
                offline.reset();
                offline.feed_audio(a.data(), a.size());
                offline.finalize();
            });
        };
        ggml_runtime::set_threads_by_work(false);
        const double fixed = offline_ms();
        ggml_runtime::set_threads_by_work(true);
        const double ms = offline_ms();
        std::vector<float> mel;
        int frames = 0;
        const double fe = best_ms(3, [&] { front_end.compute(a.data(), a.size(), mel, frames, true, true); });
        std::printf("offline %2d s: %8.1f ms  RTF %.4f (front end %.1f ms; all 4 threads %.1f ms, ratio %.2f)",
                    seconds, ms, ms / (seconds * 1000.0), fe, fixed, fixed / ms);
        if (torch.contains(std::to_string(seconds))) {
            const double t = torch[std::to_string(seconds)].get<double>();
            std::printf("  | PyTorch %8.1f ms  PyTorch/ggml %.2f", t, t / ms);
        }
        double load[1] = {0};
        getloadavg(load, 1);
        std::printf("  load %.1f\n", load[0]);
    }

    config.chunk_size = 1.0f;
    config.left_padding = 2.0f;
    config.right_padding = 0.5f;
    auto& ctc = dynamic_cast<korvel::asr::CtcModel&>(*model);
    const std::vector<float> a = seconds_of(audio, 60);
    int chunks = 0;
    auto streaming_ms = [&] { return best_ms(2, [&] {
        korvel::asr::BufferedStreamRunner runner(&ctc, config, nullptr);
        chunks = 0;
        for (size_t at = 0; at < a.size(); at += 1600) {
            const uint64_t before = runner.chunk_position();
            runner.feed_audio(a.data() + at, std::min<size_t>(1600, a.size() - at));
            runner.step();
            if (runner.chunk_position() != before) ++chunks;
        }
        runner.finalize();
    }); };
    ggml_runtime::set_threads_by_work(false);
    const double fixed = streaming_ms();
    ggml_runtime::set_threads_by_work(true);
    const double ms = streaming_ms();
    std::printf("streaming 60 s (chunk 1.0 s, left 2.0 s, right 0.5 s): %d chunks, %.1f ms per chunk, RTF %.4f "
                "(all 4 threads %.1f ms per chunk, ratio %.2f)\n",
                chunks, ms / std::max(chunks, 1), ms / 60000.0, fixed / std::max(chunks, 1), fixed / ms);
    return 0;
}
