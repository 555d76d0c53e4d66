// Runs encoder blocks in a real session on weights from a generated model file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EncoderReference.h"
#include "asr/encoder/encoder_config.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/module.h"
#include "runtime/ggml/session.h"

namespace korvel_test {

// A root module over some blocks: declares and loads them, and builds the graph the test describes.
class FnRoot : public ggml_runtime::Module {
  public:
    using BuildFn = std::function<ggml_runtime::TensorBag(ggml_runtime::Session*, ggml_runtime::TensorBag,
                                                          ggml_runtime::TensorContainer*)>;
    FnRoot(std::vector<ggml_runtime::Module*> blocks, BuildFn fn)
        : blocks_(std::move(blocks)), fn_(std::move(fn)) {}
    void define_tensors(ggml_runtime::Session* s) override {
        for (auto* b : blocks_) b->define_tensors(s);
    }
    void set_data(ggml_runtime::Session* s) override {
        for (auto* b : blocks_) b->set_data(s);
    }
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* s, ggml_runtime::TensorBag in,
                                        ggml_runtime::TensorContainer* g) override {
        return fn_(s, in, g);
    }

  private:
    std::vector<ggml_runtime::Module*> blocks_;
    BuildFn fn_;
};

// A fresh directory for model files, removed with its contents.
class TempModelDir {
  public:
    TempModelDir();
    ~TempModelDir();
    TempModelDir(const TempModelDir&) = delete;
    TempModelDir& operator=(const TempModelDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A model file holding the encoder weights of a configuration (and nothing else).
class EncoderFile {
  public:
    EncoderFile(const korvel::asr::EncoderConfig& cfg, uint64_t seed, bool f16_matrices = false);
    // The smallest valid encoder, for sessions that run graphs of their own and need only some file.
    static EncoderFile smallest();
    ~EncoderFile();
    EncoderFile(const EncoderFile&) = delete;  // the file is removed with its owner
    EncoderFile& operator=(const EncoderFile&) = delete;
    const std::string& path() const { return path_; }
    // Weights as the file stores them, widened to double.
    WeightFn weights() const;

  private:
    std::string dir_;
    std::string path_;
    std::shared_ptr<ggml_runtime::GGUFLoader> reader_;
};

struct HostInput {
    std::string name;
    std::vector<float> f32;
    std::vector<int32_t> i32;
    std::vector<int64_t> shape;
};

struct HostOutput {
    std::vector<float> values;
    int64_t ne[4] = {0, 0, 0, 0};
};

// One session over a root; setup() on construction.
class BlockRunner {
  public:
    BlockRunner(const std::string& model_path, std::vector<ggml_runtime::Module*> blocks, FnRoot::BuildFn fn);
    std::vector<HostOutput> run(const std::vector<HostInput>& inputs, int n_outputs, size_t capacity);
    ggml_runtime::Session& session() { return *session_; }

  private:
    std::unique_ptr<ggml_runtime::BackendManager> manager_;
    std::unique_ptr<ggml_runtime::GGUFLoader> loader_;
    std::unique_ptr<FnRoot> root_;
    std::unique_ptr<ggml_runtime::Session> session_;
};

std::vector<float> random_floats(size_t n, uint32_t seed, float scale);
// Frames of sequence b of a [width, T, B] buffer.
Frames sequence(const std::vector<float>& data, int width, int frames, int b);
// max |a - b| / max(1, max |b|).
double relative_error(const Frames& got, const Frames& want);

}  // namespace korvel_test
