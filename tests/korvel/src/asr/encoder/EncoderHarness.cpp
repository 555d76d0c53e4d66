#include "EncoderHarness.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <unistd.h>

#include "encoder_tensors.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel_test {

namespace {

bool is_projection(const std::string& name) {
    const std::string suffix = ".weight";
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    return name.find("linear") != std::string::npos || name.find("pointwise_conv") != std::string::npos ||
           name.find("pre_encode.out.weight") != std::string::npos;
}

}  // namespace

TempModelDir::TempModelDir() {
    static std::atomic<int> counter{0};
    path_ = (std::filesystem::temp_directory_path() /
             ("korvel-models-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                .string();
    std::filesystem::create_directories(path_);
}

TempModelDir::~TempModelDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

EncoderFile::EncoderFile(const korvel::asr::EncoderConfig& cfg, uint64_t seed, bool f16_matrices) {
    static int counter = 0;
    dir_ = (std::filesystem::temp_directory_path() /
            ("korvel-encoder-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
               .string();
    std::filesystem::create_directories(dir_);
    path_ = dir_ + "/encoder.gguf";
    {
        korvel::testmodels::GgufModelWriter w;
        korvel::testmodels::WeightSource src(seed);
        if (f16_matrices) w.set_matrix_type_filter(GGML_TYPE_F16, is_projection);
        korvel::testmodels::add_encoder_tensors(w, src, "encoder", cfg, false);
        w.write(path_);
    }
    reader_ = std::make_shared<ggml_runtime::GGUFLoader>(path_);
}

EncoderFile EncoderFile::smallest() {
    korvel::asr::EncoderConfig tiny;
    tiny.d_model = 4;
    tiny.n_layers = 1;
    tiny.n_heads = 1;
    tiny.d_ff = 4;
    tiny.conv_kernel_size = 3;
    tiny.subsampling_conv_channels = 2;
    tiny.feat_in = 8;
    tiny.pos_emb_max_len = 16;
    return EncoderFile(tiny, 1);
}

EncoderFile::~EncoderFile() {
    reader_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

WeightFn EncoderFile::weights() const {
    auto reader = reader_;
    return [reader](const std::string& name) {
        const ggml_type type = reader->get_tensor_type(name);
        const int64_t n = reader->get_tensor_n_elements(name);
        std::vector<double> out(static_cast<size_t>(n));
        if (type == GGML_TYPE_F32) {
            const float* p = reader->get_tensor_file_data(name, size_t(n) * 4);
            for (int64_t i = 0; i < n; ++i) out[i] = p[i];
        } else {
            const auto* p =
                reinterpret_cast<const ggml_fp16_t*>(reader->get_tensor_file_data(name, size_t(n) * 2));
            for (int64_t i = 0; i < n; ++i) out[i] = ggml_fp16_to_fp32(p[i]);
        }
        return out;
    };
}

BlockRunner::BlockRunner(const std::string& model_path, std::vector<ggml_runtime::Module*> blocks,
                         FnRoot::BuildFn fn) {
    manager_ = std::make_unique<ggml_runtime::BackendManager>(ggml_runtime::Params{});
    loader_ = std::make_unique<ggml_runtime::GGUFLoader>(model_path);
    root_ = std::make_unique<FnRoot>(std::move(blocks), std::move(fn));
    session_ = std::make_unique<ggml_runtime::Session>(*manager_, root_.get(), loader_.get());
    session_->graph_cache_capacity = 16;
    session_->setup();
}

std::vector<HostOutput> BlockRunner::run(const std::vector<HostInput>& inputs, int n_outputs,
                                         size_t capacity) {
    std::vector<ggml_runtime::Session::Input> in;
    for (const auto& h : inputs) {
        ggml_runtime::Session::Input i;
        i.name = h.name;
        i.type = h.i32.empty() ? GGML_TYPE_F32 : GGML_TYPE_I32;
        i.data =
            h.i32.empty() ? static_cast<const void*>(h.f32.data()) : static_cast<const void*>(h.i32.data());
        i.shape = h.shape;
        in.push_back(i);
    }
    std::vector<HostOutput> result(static_cast<size_t>(n_outputs));
    std::vector<ggml_runtime::Session::Output> out(static_cast<size_t>(n_outputs));
    for (int k = 0; k < n_outputs; ++k) {
        result[k].values.assign(capacity, 0.0f);
        out[k].index = k;
        out[k].data = result[k].values.data();
        out[k].capacity = capacity * sizeof(float);
    }
    session_->run(in, out);
    for (int k = 0; k < n_outputs; ++k) {
        std::copy_n(out[k].ne, 4, result[k].ne);
        result[k].values.resize(size_t(out[k].ne[0] * out[k].ne[1] * out[k].ne[2] * out[k].ne[3]));
    }
    return result;
}

std::vector<float> random_floats(size_t n, uint32_t seed, float scale) {
    std::mt19937 rng(seed);
    std::vector<float> v(n);
    for (auto& x : v) x = (float(rng() >> 8) / float(1u << 24) * 2.0f - 1.0f) * scale;
    return v;
}

Frames sequence(const std::vector<float>& data, int width, int frames, int b) {
    Frames f(static_cast<size_t>(frames), std::vector<double>(static_cast<size_t>(width)));
    for (int t = 0; t < frames; ++t)
        for (int i = 0; i < width; ++i) f[t][i] = data[(size_t(b) * frames + t) * width + i];
    return f;
}

double relative_error(const Frames& got, const Frames& want) {
    double err = 0, scale = 1;
    for (size_t t = 0; t < want.size(); ++t)
        for (size_t i = 0; i < want[t].size(); ++i) {
            // NaN must not slip through std::max.
            if (!std::isfinite(got[t][i]) || !std::isfinite(want[t][i])) return INFINITY;
            err = std::max(err, std::abs(got[t][i] - want[t][i]));
            scale = std::max(scale, std::abs(want[t][i]));
        }
    if (std::getenv("KORVEL_TEST_PRINT_ERRORS") != nullptr)
        std::fprintf(stderr, "relative error %.3g (scale %.3g)\n", err / scale, scale);
    return err / scale;
}

}  // namespace korvel_test
