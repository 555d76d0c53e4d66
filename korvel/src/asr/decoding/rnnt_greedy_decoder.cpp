#include "asr/decoding/rnnt_greedy_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "asr/decoding/decode_step_bracket.h"
#include "asr/decoding/sentencepiece_text.h"

namespace korvel::asr {

namespace {

constexpr float kPunctBias = 7.5f;
constexpr float kBlankBlock = -1e30f;

// A class token such as "$OOV_WORD" names a class, not words to boost.
bool is_class_token(const std::string& p) {
    if (p.size() < 2 || p[0] != '$') return false;
    for (size_t i = 1; i < p.size(); ++i)
        if (!((p[i] >= 'A' && p[i] <= 'Z') || p[i] == '_')) return false;
    return true;
}

}  // namespace

RnntGreedyDecoder::RnntGreedyDecoder(RnntEngine* engine, const DecoderConfig& config)
    : engine_(engine),
      boost_weight_(float(config.boost_weight)),
      depth_weight_(float(config.boost_depth_weight)),
      max_scale_(config.boost_max_scale) {
    if (engine_ == nullptr) throw std::invalid_argument("RnntGreedyDecoder requires an engine");
    build_punct_bias();
    reset();
}

void RnntGreedyDecoder::build_punct_bias() {
    const RnntConfig& cfg = engine_->rnnt_config();
    const std::vector<std::string>& v = engine_->vocab();
    punct_bias_.assign(size_t(cfg.vocab_size), 0.0f);
    has_punct_bias_ = false;
    static const char* const kPieces[] = {".", "?", "!", "\xE0\xA5\xA4", "\xE2\x96\x81.", "\xE2\x96\x81?"};
    for (size_t i = 0; i < v.size() && i < size_t(cfg.vocab_size); ++i) {
        for (const char* p : kPieces) {
            if (v[i] == p) {
                punct_bias_[i] = kPunctBias;
                has_punct_bias_ = true;
            }
        }
    }
}

void RnntGreedyDecoder::reset() {
    // The old slot goes back first: a stream that holds the arena's last slot would otherwise wait for
    // itself until the slot wait runs out.
    state_.reset();
    state_ = engine_->make_rnnt_stream_state();
    if (!state_) throw std::runtime_error("RnntEngine returned a null stream state");
    last_token_ = engine_->rnnt_config().blank_id;
    bank_ = 0;
    predictor_valid_ = false;
    ids_.clear();
    last_emit_frame_ = -1;
    words_.clear();
    word_open_ = false;
    word_ = WordTiming{};
    finalizing_ = false;
    node_ = 0;
}

void RnntGreedyDecoder::reset_utterance() {
    words_.clear();
    word_open_ = false;
    word_ = WordTiming{};
    node_ = 0;
}

void RnntGreedyDecoder::set_request_options(const AsrRequestOptions& options) {
    set_compute_timestamps(options.enable_word_time_offsets || options.enable_speaker_diarization);
    boosting_ = false;
    node_ = 0;
    effective_boost_ = 1.0f;
    tree_.build({}, {}, depth_weight_);
    if (options.boosts.empty() || !(boost_weight_ > 0.0f)) return;
    float m = 0.0f;
    for (const auto& b : options.boosts)
        if (b.boost > 0.0f) m = std::max(m, b.boost);
    std::vector<std::vector<int>> phrases;
    for (const auto& b : options.boosts) {
        for (const std::string& p : b.phrases) {
            if (is_class_token(p)) continue;
            std::vector<int> ids = engine_->encode_phrase(p);
            if (!ids.empty()) phrases.push_back(std::move(ids));
        }
    }
    if (phrases.empty()) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) {
            std::fputs(
                "[asr] RNNT word boosting requested but no phrases could be tokenized (no embedded SentencePiece "
                "tokenizer in the GGUF?); boosting disabled.\n",
                stderr);
        }
        return;
    }
    const double s = m > 0.0f ? std::max(0.1, std::min(double(m), max_scale_)) : 1.0;
    effective_boost_ = float(s) * boost_weight_;
    tree_.build(phrases, std::vector<float>(phrases.size(), 1.0f), depth_weight_);
    boosting_ = tree_.size() > 1;
}

std::vector<int> RnntGreedyDecoder::step(const float* enc, int width, int frames, long long first_frame) {
    return step_impl(enc, nullptr, width, frames, first_frame);
}

std::vector<int> RnntGreedyDecoder::step_device(const ggml_runtime::DeviceTensor& dev, int width, int frames,
                                                long long first_frame) {
    if (!dev.valid()) throw std::runtime_error("RnntGreedyDecoder: invalid device encoder output");
    return step_impl(nullptr, &dev, width, frames, first_frame);
}

void RnntGreedyDecoder::joint_pass(const float* enc, const ggml_runtime::DeviceTensor* dev, int first, int m,
                                   int* out, const float* bias) {
    const int width = engine_->rnnt_config().joint_dim;
    if (dev != nullptr) {
        engine_->joint_argmax_device(*state_, *dev, first, width, m, out, bias);
    } else {
        engine_->joint_argmax(*state_, enc + size_t(first) * size_t(width), width, m, out, bias);
    }
    stats_.joint_calls += 1;
    stats_.joint_frames += uint64_t(m);
}

std::vector<int> RnntGreedyDecoder::step_impl(const float* enc, const ggml_runtime::DeviceTensor* dev, int width,
                                              int frames, long long first_frame) {
    const RnntConfig& cfg = engine_->rnnt_config();
    if (width != cfg.joint_dim) {
        throw std::runtime_error("RnntGreedyDecoder: encoder input is not joint-projected (got " +
                                 std::to_string(width) + ", expected " + std::to_string(cfg.joint_dim) + ")");
    }
    std::vector<int> result;
    if (frames <= 0) return result;
    stats_.frames_received += uint64_t(frames);
    DecodeStepBracket bracket(*engine_);
    ids_.resize(size_t(frames));
    const int blank = cfg.blank_id;
    const size_t vocab = size_t(cfg.vocab_size);
    int c = 0, n = 0;
    while (c < frames) {
        const int m = frames - c;
        const float* bias = (finalizing_ && has_punct_bias_) ? punct_bias_.data() : nullptr;
        if (boosting_) {
            const ContextBiasingTree::Boost boost = tree_.step_boost(node_);
            if (bias != nullptr) {
                boost_bias_ = punct_bias_;
            } else {
                boost_bias_.assign(vocab, 0.0f);
            }
            for (const auto& [token, score] : boost.candidates) {
                if (token == blank || token < 0 || size_t(token) >= vocab) continue;
                boost_bias_[size_t(token)] += effective_boost_ * (score - boost.base);
            }
            if (blank >= 0 && size_t(blank) < vocab) boost_bias_[size_t(blank)] = kBlankBlock;
            if (!predictor_valid_) {
                engine_->predict_rnnt(*state_, last_token_, bank_);
                stats_.predictor_steps += 1;
                predictor_valid_ = true;
            }
            joint_pass(enc, dev, c, m, ids_.data(), bias);
            boosted_ids_.resize(size_t(frames));
            joint_pass(enc, dev, c, m, boosted_ids_.data(), boost_bias_.data());
            // Boosting only changes which token a non-blank frame emits.
            for (int i = 0; i < m; ++i)
                if (ids_[size_t(i)] != blank) ids_[size_t(i)] = boosted_ids_[size_t(i)];
        } else if (dev != nullptr && !predictor_valid_) {
            engine_->predict_and_joint_rnnt_argmax_device(*state_, last_token_, bank_, *dev, c, width, m, ids_.data(),
                                                          bias);
            stats_.predictor_steps += 1;
            stats_.joint_calls += 1;
            stats_.joint_frames += uint64_t(m);
            predictor_valid_ = true;
        } else {
            if (!predictor_valid_) {
                engine_->predict_rnnt(*state_, last_token_, bank_);
                stats_.predictor_steps += 1;
                predictor_valid_ = true;
            }
            joint_pass(enc, dev, c, m, ids_.data(), bias);
        }
        int i = 0;
        while (i < m && ids_[size_t(i)] == blank) ++i;
        if (i == m) break;
        const int k = ids_[size_t(i)];
        result.push_back(k);
        stats_.tokens_emitted += 1;
        last_emit_frame_ = first_frame + c + i;
        if (timestamps_ && k >= 0 && size_t(k) < engine_->vocab().size()) add_word(k, first_frame + c + i);
        last_token_ = k;
        bank_ = 1 - bank_;
        predictor_valid_ = false;
        if (boosting_) node_ = tree_.advance(node_, k);
        n = i > 0 ? 1 : n + 1;
        if (n >= cfg.max_symbols_per_step) {
            n = 0;
            c += i + 1;
        } else {
            c += i;
        }
    }
    return result;
}

void RnntGreedyDecoder::add_word(int id, long long frame) {
    const std::string& piece = engine_->vocab()[size_t(id)];
    const bool marked = piece.rfind(kWordStartMark, 0) == 0;
    if (marked && !sp_is_sentence_terminator(piece)) {
        if (word_open_ && !word_.word.empty()) words_.push_back(word_);
        word_ = WordTiming{};
        word_open_ = true;
        word_.start_frame = frame;
    } else if (!word_open_) {
        word_ = WordTiming{};
        word_open_ = true;
        word_.start_frame = frame;
    }
    word_.word += marked ? piece.substr(3) : piece;
    word_.end_frame = frame + 1;
}

void RnntGreedyDecoder::flush_word() {
    if (word_open_ && !word_.word.empty()) words_.push_back(word_);
    word_open_ = false;
    word_ = WordTiming{};
}

}  // namespace korvel::asr
