#include "asr/model/asr_model.h"

#include <sentencepiece_processor.h>

#include <cstdlib>
#include <stdexcept>

#include "asr/model/base64.h"
#include "asr/model/ctc_model.h"
#include "asr/model/model_geometry.h"
#include "asr/model/rnnt_model.h"
#include "runtime/ggml/log.h"

namespace korvel::asr {

namespace {

const char* head_word(int head) {
    return head == 0 ? "ctc" : head == 1 ? "rnnt" : "tdt";
}

// Without its vocabulary a model loads and gives empty transcripts, so a missing or mistyped one is a
// fault of the file.
std::vector<std::string> read_vocabulary(const ggml_runtime::GGUFLoader& loader, const std::string& key) {
    const gguf_context* ctx = loader.get_gguf_context();
    const int64_t id = gguf_find_key(ctx, key.c_str());
    if (id < 0) throw std::runtime_error("model file has no vocabulary: " + key + " is missing");
    if (gguf_get_kv_type(ctx, id) != GGUF_TYPE_ARRAY || gguf_get_arr_type(ctx, id) != GGUF_TYPE_STRING)
        throw std::runtime_error("model file has no vocabulary: " + key + " is not an array of strings");
    return loader.get_str_array(key);
}

}  // namespace

bool streaming_frontend_gpu_enabled() {
    static const bool enabled = [] {
        const char* v = std::getenv("KORVEL_STREAM_GPU_FE");
        return v == nullptr || v[0] != '0';
    }();
    return enabled;
}

std::unique_ptr<AsrModel> AsrModel::load(ggml_runtime::BackendManager& backend, const std::string& path,
                                         const BatchingConfig& batching) {
    Common common;
    common.loader = std::make_unique<ggml_runtime::GGUFLoader>(path);
    const ggml_runtime::GGUFLoader& l = *common.loader;
    const std::string arch = l.get_str("general.architecture", "");
    int head = 0;
    if (arch == "asr") {
        common.prefix = "asr";
        const std::string type = l.get_str("asr.head_type", "ctc");
        if (type == "ctc") {
            head = 0;
        } else if (type == "rnnt") {
            head = 1;
        } else if (type == "tdt") {
            head = 2;
        } else {
            throw std::runtime_error("Unknown asr.head_type='" + type + "'");
        }
        common.name = l.get_str("general.name", "asr");
    } else if (arch == "parakeet-ctc" || arch.empty()) {
        common.prefix = "parakeet-ctc";
        common.name = "parakeet-ctc-1.1b";
    } else if (arch == kLegacyRnntArchitecture) {
        throw std::runtime_error(
            "Legacy RNNT GGUF detected. Re-export via convert_model.py to produce the supported conv-weight "
            "layout + asr.* metadata namespace.");
    } else {
        throw std::runtime_error("Unknown general.architecture='" + arch +
                                 "'. Supported: 'asr' (preferred), 'parakeet-ctc'.");
    }

    common.encoder = read_encoder_config(l, common.prefix);
    common.frontend = read_frontend_config(l, common.prefix, common.encoder.cache_supported);
    validate_model_geometry(l, common.prefix, common.encoder, common.frontend);
    validate_positional_table(l, common.prefix, common.encoder, backend.params.pe_bin_path);
    common.vocab = read_vocabulary(l, common.prefix + ".tokenizer.vocab");

    const EncoderConfig& e = common.encoder;
    ggml_runtime::log_internal(GGML_LOG_LEVEL_INFO, __FILE__, __LINE__, "load",
                               "[asr_model] arch=%s head=%s d_model=%d n_layers=%d n_heads=%d d_ff=%d k=%d "
                               "feat_in=%d sr=%d vocab=%zu\n",
                               arch.c_str(), head_word(head), e.d_model, e.n_layers, e.n_heads, e.d_ff,
                               e.conv_kernel_size, e.feat_in, common.frontend.sample_rate,
                               common.vocab.size());
    if (head == 0) return std::make_unique<CtcModel>(backend, std::move(common), batching);
    // RNN-T and TDT differ only in the duration table the model reads.
    return std::make_unique<RnntModel>(backend, std::move(common), batching);
}

AsrModel::AsrModel(ggml_runtime::BackendManager& backend, Common&& common, const BatchingConfig& batching)
    : backend_(backend),
      loader_(std::move(common.loader)),
      prefix_(std::move(common.prefix)),
      name_(std::move(common.name)),
      encoder_(common.encoder),
      frontend_(common.frontend),
      vocab_(std::move(common.vocab)) {
    const bool give_backend =
        streaming_frontend_gpu_enabled() || (batching.enabled && batching.max_batch > 1);
    streaming_fe_ =
        std::make_unique<MelSpectrogramExtractor>(frontend_, give_backend ? &backend_ : nullptr, batching);
    apply_model_mel_basis(*streaming_fe_);
    load_embedded_tokenizer();
}

AsrModel::~AsrModel() {
    streaming_fe_.reset();
    tokenizer_.reset();
}

void AsrModel::apply_model_mel_basis(MelSpectrogramExtractor& fe) {
    if (!loader_->has_tensor("preprocessor.fb")) return;
    const int rows = frontend_.n_mels;
    const int cols = frontend_.n_fft / 2 + 1;
    const float* data =
        loader_->get_tensor_file_data("preprocessor.fb", size_t(rows) * size_t(cols) * sizeof(float));
    fe.set_mel_basis(data, rows, cols);
}

void AsrModel::load_embedded_tokenizer() {
    const std::string text = loader_->get_str("asr.tokenizer.spm_model", "");
    if (text.empty()) return;
    auto processor = std::make_unique<sentencepiece::SentencePieceProcessor>();
    const auto status = processor->LoadFromSerializedProto(base64_decode(text));
    if (!status.ok()) {
        ggml_runtime::log_internal(GGML_LOG_LEVEL_WARN, __FILE__, __LINE__, "AsrModel",
                                   "[asr_model] failed to load embedded SentencePiece tokenizer: %s (word "
                                   "boosting degraded)\n",
                                   status.ToString().c_str());
        return;
    }
    tokenizer_ = std::move(processor);
    ggml_runtime::log_internal(GGML_LOG_LEVEL_INFO, __FILE__, __LINE__, "AsrModel",
                               "[asr_model] embedded SentencePiece tokenizer loaded (%d pieces) for word "
                               "boosting\n",
                               tokenizer_->GetPieceSize());
}

}  // namespace korvel::asr
