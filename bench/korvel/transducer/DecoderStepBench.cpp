// One lockstep decoder step of the cache-aware RNN-T benchmark model (predictor 2 x 640, joint 640, 1025
// classes; F16 matrices in the file, widened to F32 on the CPU), alone, at the row counts a cohort's decode
// passes give it: predictor rows (the streams that emitted) by joint rows (their frames). Prints the
// median step time per shape, the arithmetic rate of its products and the graph builds (0 or 1: every
// shape is built once), to show where a decode pass's time goes.
//
// usage: DecoderStepBench [--threads 8] [--predict 0,1,4,10,16] [--joint 16,32,64,224] [--repeats 40]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "asr/model/asr_model.h"
#include "asr/model/rnnt_model.h"
#include "BenchModels.h"
#include "BenchTiming.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/session.h"

namespace {

using korvel::asr::RnntModel;

struct Options {
    std::vector<int> threads{8};
    std::vector<int> predict{0, 1, 4, 10, 16};
    std::vector<int> joint{16, 32, 64, 224};
    int repeats = 40;
    std::string dir = std::filesystem::temp_directory_path() / "korvel-transducer-bench";
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) o.threads = korvel_bench::parse_list(argv[++i]);
        else if (a == "--predict" && i + 1 < argc) o.predict = korvel_bench::parse_list(argv[++i]);
        else if (a == "--joint" && i + 1 < argc) o.joint = korvel_bench::parse_list(argv[++i]);
        else if (a == "--repeats" && i + 1 < argc) o.repeats = std::atoi(argv[++i]);
        else {
            std::printf("usage: %s [--threads 8] [--predict 0,1,4,10,16] [--joint 16,32,64,224] [--repeats 40]\n",
                        argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }
    std::filesystem::create_directories(o.dir);
    const std::string path = o.dir + "/rnnt-large.gguf";
    if (!std::filesystem::exists(path)) korvel_bench::write_large_model(path, korvel_bench::Head::rnnt, true);
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    korvel::asr::BatchingConfig b;
    b.enabled = true;
    b.max_batch = 16;
    b.stream_slots = 64;
    std::unique_ptr<korvel::asr::AsrModel> m = korvel::asr::AsrModel::load(backend, path, b);
    auto* model = dynamic_cast<RnntModel*>(m.get());
    const korvel::asr::RnntConfig& cfg = model->rnnt_config();
    const int d = cfg.joint_dim;
    std::vector<std::unique_ptr<korvel::asr::RnntStreamState>> states;
    for (int i = 0; i < 16; ++i) states.push_back(model->make_rnnt_stream_state());
    std::mt19937 rng(7);
    std::normal_distribution<float> n01(0.0f, 1.0f);
    std::vector<float> enc(size_t(224) * size_t(d));
    for (float& x : enc) x = n01(rng);
    // Per row: each LSTM layer's four gates over its input and hidden state; the joint's predictor
    // projection and its output over every class.
    const double h = cfg.pred_hidden;
    const double pred_flop = 2.0 * 4.0 * h * (cfg.pred_embed_dim + h + (cfg.pred_num_layers - 1) * 2.0 * h);
    const double joint_flop = 2.0 * cfg.joint_dim * (double(cfg.vocab_size) + h);
    for (int t : o.threads) {
        ggml_runtime::set_compute_threads_override(t);
        for (int np : o.predict) {
            for (int nr : o.joint) {
                std::vector<korvel::asr::RnntLockstepPredict> predicts;
                for (int i = 0; i < np; ++i) predicts.push_back({states[size_t(i)].get(), i % 1024, 0});
                std::vector<korvel::asr::RnntLockstepRow> rows;
                for (int i = 0; i < nr; ++i) rows.push_back({states[size_t(i % 16)].get(), enc.data() + size_t(i) * size_t(d), nullptr});
                std::vector<int> ids(static_cast<size_t>(nr), 0);
                std::vector<double> ms;
                const uint64_t misses = model->decoder_session().graph_cache_misses();
                for (int r = 0; r < o.repeats + 3; ++r) {
                    const auto t0 = std::chrono::steady_clock::now();
                    model->lockstep_step(predicts, rows, ids.data());
                    if (r >= 3) ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                }
                const double med = korvel_bench::percentile(ms, 0.5);
                const double flop = np * pred_flop + nr * joint_flop;
                std::printf("threads %d  predictor rows %2d  joint rows %3d  step median %6.2f ms  %6.1f GFLOP/s  "
                            "graph builds %llu\n",
                            t, np, nr, med, flop / med / 1e6,
                            (unsigned long long)(model->decoder_session().graph_cache_misses() - misses));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
