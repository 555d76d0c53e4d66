// recognize() end to end (resampling, mel, encoder, decoding, post-processing) against the encoder alone
// on the same audio in the same run (the baseline), for CTC, RNN-T and TDT models of FastConformer-L
// geometry (random F16 matrices; full-context encoders), 10 s and 60 s of 48 kHz audio, best of three.
// The encoder alone starts from the mel frames: for CTC it includes the head's projection and arg-max on
// the backend, for the transducers the joint's projection of the encoder output.
//
// Sessions run at 4 compute threads (the product's count); the other counts go through the
// benchmark-only override.
//
// The transducers' joint carries a blank bias (default 1), so that the random model emits few tokens as a
// trained one does; without it a greedy decoder runs its predictor at the symbol limit on every frame.
// The length of the transcript is printed to show it.
//
// usage: RecognizerBench [--threads 4,1,8] [--seconds 10,60] [--heads ctc,rnnt,tdt] [--runs 3] [--blank-bias 1]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchModels.h"
#include "BenchTiming.h"
#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"
#include "asr/model/rnnt_model.h"
#include "korvel/asr/recognizer.h"
#include "korvel/resampler.h"
#include "runtime/ggml/session.h"

namespace {

using namespace korvel::asr;
using korvel_bench::Head;

struct Options {
    std::vector<int> threads{4, 1, 8};
    std::vector<int> seconds{10, 60};
    std::vector<Head> heads{Head::ctc, Head::rnnt, Head::tdt};
    int runs = 3;
};

std::vector<Head> parse_heads(const std::string& s) {
    std::vector<Head> out;
    if (s.find("ctc") != std::string::npos) out.push_back(Head::ctc);
    if (s.find("rnnt") != std::string::npos) out.push_back(Head::rnnt);
    if (s.find("tdt") != std::string::npos) out.push_back(Head::tdt);
    return out;
}

// The encoder on mel frames already computed, through the model's own batched path.
void encode(AsrModel& model, const std::vector<float>& mel, int frames) {
    if (auto* ctc = dynamic_cast<CtcModel*>(&model)) {
        std::vector<int> ids;
        std::vector<float> probs;
        int out = 0;
        ctc->infer_ctc_greedy_from_mel(mel.data(), frames, ids, probs, out);
        return;
    }
    std::vector<float> enc;
    int out = 0;
    static_cast<RnntModel&>(model).infer_offline_from_mel(mel.data(), frames, enc, out, -1);
}

void bench_head(Head head, const Options& o) {
    korvel_bench::ScratchDir dir("korvel-recognizer-bench");
    RecognizerConfig c;
    c.model_path = dir.path() + "/model.gguf";
    korvel_bench::write_large_model(c.model_path, head, false);
    c.chunk_size = 1.0f;
    c.left_padding = 2.0f;
    c.right_padding = 0.5f;
    c.rnnt_right_context = -1;
    c.postproc.executor_threads = 2;
    c.postproc.executor_queue_capacity = 64;
    Recognizer recognizer(c);
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    auto model = AsrModel::load(manager, c.model_path, BatchingConfig{});
    if (auto* rnnt = dynamic_cast<RnntModel*>(model.get())) rnnt->ensure_offline_path();

    for (int threads : o.threads) {
        ggml_runtime::set_compute_threads_override(threads);
        std::printf("== %s, %d compute threads\n", korvel_bench::head_name(head), ggml_runtime::compute_threads());
        std::printf("%8s %14s %12s %10s %12s %11s\n", "audio s", "recognize RTF", "encoder RTF", "ratio", "overhead ms",
                    "text chars");
        for (int seconds : o.seconds) {
            const std::vector<float> audio = korvel_bench::speech_like(size_t(48000) * size_t(seconds), 48000, 3);
            const std::vector<float> at16k = korvel::audio::resample_audio(audio.data(), audio.size(), 48000, 16000);
            std::vector<float> mel;
            int frames = 0;
            model->streaming_frontend().compute(at16k.data(), at16k.size(), mel, frames, true, true);
            AsrRequestOptions options;
            options.automatic_punctuation = true;
            size_t chars = 0;
            const double full = korvel_bench::best_seconds(o.runs, [&] {
                const Result r = recognizer.recognize(audio.data(), audio.size(), options, "en-US", 48000);
                chars = r.alternatives.at(0).transcript.size();
            });
            const double bare = korvel_bench::best_seconds(o.runs, [&] { encode(*model, mel, frames); });
            std::printf("%8d %14.4f %12.4f %10.2f %12.1f %11zu\n", seconds, full / seconds, bare / seconds,
                        full / bare, (full - bare) * 1000.0, chars);
            std::fflush(stdout);
        }
    }
    ggml_runtime::set_compute_threads_override(0);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) o.threads = korvel_bench::parse_list(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc) o.seconds = korvel_bench::parse_list(argv[++i]);
        else if (a == "--heads" && i + 1 < argc) o.heads = parse_heads(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) o.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--blank-bias" && i + 1 < argc) korvel_bench::set_blank_bias(float(std::atof(argv[++i])));
        else {
            std::printf("usage: %s [--threads 4,1,8] [--seconds 10,60] [--heads ctc,rnnt,tdt] [--runs 3] [--blank-bias 1]\n",
                        argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }
    std::printf("recognize() on FastConformer-L models, 48 kHz input, best of %d; targets at 60 s: "
                "RTF <= 0.05 (CTC), <= 0.08 (RNN-T, TDT)\n",
                o.runs);
    for (Head head : o.heads) bench_head(head, o);
    return 0;
}
