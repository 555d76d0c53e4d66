// Model files and audio for the speech benchmarks: recognition models of FastConformer-L geometry
// (d_model 512, 17 layers, 8 heads, d_ff 2048, kernel 9, 80 mel bins, factor 8) with random weights, the
// large matrices in F16, and deterministic speech-like audio.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvel_bench {

enum class Head { ctc, rnnt, tdt };

const char* head_name(Head head);

// Writes the model to `path`. A CTC head has 1025 classes; a transducer head a 2 x 640 predictor and a
// 640 joint. `cache_aware`: a causal, chunked encoder trained with left 70 / right 13 frames (1.12 s
// chunks) that streams with its caches; otherwise a full-context encoder.
// A transducer's joint gets a bias towards blank (1 unless set): random weights would otherwise emit a
// token on nearly every frame, where a trained model mostly emits blank.
void write_large_model(const std::string& path, Head head, bool cache_aware);
void set_blank_bias(float bias);

// A slow loudness swell over a tone and noise: enough for the encoder, nothing a model could recognise.
std::vector<float> speech_like(size_t n, int rate, unsigned seed);

// A fresh folder under the temporary directory, removed with everything in it at the end of its scope.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace korvel_bench
