// A loaded recognition model: the open model file, its encoder geometry, front end, vocabulary and the
// optional embedded SentencePiece tokenizer, behind the small interface the recognizer asks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asr/encoder/encoder_config.h"
#include "korvel/batching.h"
#include "korvel/export.h"
#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/session.h"

namespace sentencepiece {
class SentencePieceProcessor;
}

namespace korvel::asr {

// The value of general.architecture that marks files of the old exporter.
inline constexpr const char* kLegacyRnntArchitecture = "legacy-rnnt";

class KORVEL_API AsrModel {
  public:
    // Everything load() reads before it chooses the head.
    struct Common {
        std::unique_ptr<ggml_runtime::GGUFLoader> loader;
        std::string prefix;
        std::string name;
        EncoderConfig encoder;
        MelSpecConfig frontend;
        std::vector<std::string> vocab;
    };

    struct DiagSession {
        std::string label;
        ggml_runtime::Session* session = nullptr;
    };

    // The only way a model is created.
    static std::unique_ptr<AsrModel> load(ggml_runtime::BackendManager& backend, const std::string& path,
                                          const BatchingConfig& batching);

    AsrModel(ggml_runtime::BackendManager& backend, Common&& common, const BatchingConfig& batching);
    virtual ~AsrModel();
    AsrModel(const AsrModel&) = delete;
    AsrModel& operator=(const AsrModel&) = delete;

    // 0 = CTC, 1 = RNN-T, 2 = TDT.
    virtual int head_kind() const = 0;
    virtual const std::vector<std::string>& vocab() const { return vocab_; }
    virtual std::vector<DiagSession> diagnostic_sessions() const = 0;
    virtual bool has_prompt() const { return false; }
    virtual int prompt_index_for_lang(const std::string&) const { return -1; }
    virtual std::vector<std::string> prompt_languages() const { return {}; }

    // Gives a front end the file's own filterbank when the file has one.
    void apply_model_mel_basis(MelSpectrogramExtractor& fe);

    ggml_runtime::BackendManager& backend() const { return backend_; }
    ggml_runtime::GGUFLoader& loader() const { return *loader_; }
    const std::string& prefix() const { return prefix_; }
    const std::string& name() const { return name_; }
    const EncoderConfig& encoder_config() const { return encoder_; }
    const MelSpecConfig& frontend_config() const { return frontend_; }
    MelSpectrogramExtractor& streaming_frontend() const { return *streaming_fe_; }
    // Null when the file embeds no tokenizer or it did not load.
    sentencepiece::SentencePieceProcessor* tokenizer() const { return tokenizer_.get(); }

  private:
    void load_embedded_tokenizer();

    ggml_runtime::BackendManager& backend_;
    std::unique_ptr<ggml_runtime::GGUFLoader> loader_;
    std::string prefix_;
    std::string name_;
    EncoderConfig encoder_;
    MelSpecConfig frontend_;
    std::vector<std::string> vocab_;
    std::unique_ptr<sentencepiece::SentencePieceProcessor> tokenizer_;
    std::unique_ptr<MelSpectrogramExtractor> streaming_fe_;
};

// Whether the streaming front end may use the backend: "KORVEL_STREAM_GPU_FE" unset, or set to a value
// that does not start with '0'. Read once per process.
KORVEL_API bool streaming_frontend_gpu_enabled();

}  // namespace korvel::asr
