// What the offline, buffered and cache-aware runners share: the CTC decoder choice, the per-stream
// voice-activity stack, the end of an utterance and the language-tag extraction. Internal to the
// library; not exported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asr/decoding/decoder.h"
#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"
#include "asr/vad/silero_vad.h"
#include "asr/vad/vad_detector.h"
#include "asr/vad/vad_endpointer.h"
#include "asr/vad/vad_masker.h"
#include "korvel/asr/decoding.h"
#include "korvel/asr/recognizer_config.h"
#include "korvel/asr/results.h"

namespace korvel::asr {

// The feature hop in samples, as every runner rounds it: int(window stride x rate + 0.5).
int feature_hop_samples(const AsrModel& model);

// A greedy CTC decoder over the model's head and vocabulary; kind 1 (the external language-model
// decoder) throws std::runtime_error "flashlight decoder requires KORVEL_WITH_FLASHLIGHT=ON".
std::unique_ptr<Decoder> make_ctc_decoder(CtcModel* model, const RecognizerConfig& config);

// Builds the stream's detector and masker when the settings ask for them (a private voice-activity
// model from vad_path when `shared` is null) and always an endpointer. A voice-activity model whose
// sample rate differs from the recognition model's throws std::invalid_argument naming both rates:
// the runners feed it model-rate audio.
void build_vad_stack(AsrModel* model, const std::string& vad_path, const VadMaskerCfg& masker_cfg,
                     const VadEndpointerCfg& endpointer_cfg, std::shared_ptr<SileroVadModel> shared,
                     std::unique_ptr<SileroVad>& detector, std::unique_ptr<VadMasker>& masker,
                     std::unique_ptr<VadEndpointer>& endpointer);

// Ends the current utterance into `update` (final, with the decoder's transcript, words, confidence and
// alternatives) and clears the utterance's tokens and text.
void fire_eou(Decoder* decoder, const AsrRequestOptions& options, std::vector<int>& tokens, std::string& text,
              StreamingUpdate& update);

// Removes inline language tags ("<en>", "<en-US>") from `text`, tidies the spaces they leave, and
// returns the distinct codes in order of appearance. A text without tags is left untouched.
std::vector<std::string> extract_lang_tags(std::string& text);

}  // namespace korvel::asr
