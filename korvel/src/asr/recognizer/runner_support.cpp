#include "asr/recognizer/runner_support.h"

#include <cstdio>
#include <regex>
#include <stdexcept>

#include "asr/decoding/greedy_ctc_decoder.h"
#include "asr/model/private_batching.h"

namespace korvel::asr {

int feature_hop_samples(const AsrModel& model) {
    const MelSpecConfig& fe = model.frontend_config();
    return static_cast<int>(fe.window_stride * float(fe.sample_rate) + 0.5f);
}

std::unique_ptr<Decoder> make_ctc_decoder(CtcModel* model, const RecognizerConfig& config) {
    if (config.decoder.kind == 1) throw std::runtime_error("flashlight decoder requires KORVEL_WITH_FLASHLIGHT=ON");
    return std::make_unique<GreedyCtcDecoder>(model->ctc_config(), model->vocab());
}

void build_vad_stack(AsrModel* model, const std::string& vad_path, const VadMaskerCfg& masker_cfg,
                     const VadEndpointerCfg& endpointer_cfg, std::shared_ptr<SileroVadModel> shared,
                     std::unique_ptr<SileroVad>& detector, std::unique_ptr<VadMasker>& masker,
                     std::unique_ptr<VadEndpointer>& endpointer) {
    const bool mask = !vad_path.empty() && masker_cfg.enabled;
    const bool vad_endpointing = endpointer_cfg.enabled && endpointer_cfg.vad_based && !vad_path.empty();
    if (mask || vad_endpointing) {
        if (!shared) shared = std::make_shared<SileroVadModel>(model->backend(), vad_path, private_component_batching());
        const int vad_rate = shared->config().sample_rate;
        const int model_rate = model->frontend_config().sample_rate;
        if (vad_rate != model_rate) {
            throw std::invalid_argument("voice-activity model runs at " + std::to_string(vad_rate) +
                                        " Hz but the recognition model at " + std::to_string(model_rate) + " Hz");
        }
        detector = std::make_unique<SileroVad>(std::move(shared));
        detector->set_binarizer(masker_cfg.onset, masker_cfg.offset, feature_hop_samples(*model));
        if (mask) masker = std::make_unique<VadMasker>(detector.get(), model->frontend_config().n_mels, masker_cfg);
    }
    endpointer = std::make_unique<VadEndpointer>(endpointer_cfg);
    if (endpointer_cfg.enabled && endpointer_cfg.vad_based && !detector) {
        std::fprintf(stderr,
                     "[asr] endpointing: vad_based EOU requested but no VAD model loaded; using decoder "
                     "token-silence instead.\n");
    }
}

void fire_eou(Decoder* decoder, const AsrRequestOptions& options, std::vector<int>& tokens, std::string& text,
              StreamingUpdate& update) {
    update.is_final = true;
    update.text = text;
    if (decoder != nullptr) {
        decoder->finalize();
        std::string t = decoder->final_transcript();
        if (!t.empty()) update.text = std::move(t);
        if (options.enable_word_time_offsets || options.enable_speaker_diarization)
            update.words = decoder->word_timings();
        update.confidence = decoder->confidence();
        if (options.max_alternatives > 1) update.alternatives = decoder->additional_hypotheses(options.max_alternatives);
    }
    tokens.clear();
    text.clear();
    if (decoder != nullptr) decoder->reset_utterance();
}

std::vector<std::string> extract_lang_tags(std::string& text) {
    static const std::regex tag("<([A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,4})?)>", std::regex::ECMAScript);
    static const std::regex spaces(" {2,}", std::regex::ECMAScript);
    std::vector<std::string> codes;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string code = (*it)[1].str();
        bool seen = false;
        for (const std::string& c : codes) seen = seen || c == code;
        if (!seen) codes.push_back(code);
    }
    if (codes.empty()) return codes;
    text = std::regex_replace(text, tag, "");
    text = std::regex_replace(text, spaces, " ");
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
    } else {
        text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    return codes;
}

}  // namespace korvel::asr
