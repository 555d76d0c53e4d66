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
    count_joint(m);
}

void RnntGreedyDecoder::begin_chunk(int width, int frames, long long first_frame) {
    const RnntConfig& cfg = engine_->rnnt_config();
    if (width != cfg.joint_dim) {
        throw std::runtime_error("RnntGreedyDecoder: encoder input is not joint-projected (got " +
                                 std::to_string(width) + ", expected " + std::to_string(cfg.joint_dim) + ")");
    }
    chunk_tokens_.clear();
    chunk_frames_ = std::max(0, frames);
    chunk_first_frame_ = first_frame;
    chunk_at_ = 0;
    symbols_at_ = 0;
    burst_ = false;
    chunk_done_ = frames <= 0;
    if (frames > 0) stats_.frames_received += uint64_t(frames);
}

bool RnntGreedyDecoder::next_pass(Pass& pass) {
    if (chunk_done_ || chunk_at_ >= chunk_frames_) {
        chunk_done_ = true;
        return false;
    }
    const RnntConfig& cfg = engine_->rnnt_config();
    const int blank = cfg.blank_id;
    const size_t vocab = size_t(cfg.vocab_size);
    pass = Pass{};
    pass.predict = !predictor_valid_;
    pass.token = last_token_;
    pass.bank = bank_;
    pass.first = chunk_at_;
    pass.frames = burst_ ? std::min(kBurstFrames, chunk_frames_ - chunk_at_) : chunk_frames_ - chunk_at_;
    pass_frames_ = pass.frames;
    pass.bias = (finalizing_ && has_punct_bias_) ? punct_bias_.data() : nullptr;
    if (boosting_) {
        const ContextBiasingTree::Boost boost = tree_.step_boost(node_);
        if (pass.bias != nullptr) {
            boost_bias_ = punct_bias_;
        } else {
            boost_bias_.assign(vocab, 0.0f);
        }
        for (const auto& [token, score] : boost.candidates) {
            if (token == blank || token < 0 || size_t(token) >= vocab) continue;
            boost_bias_[size_t(token)] += effective_boost_ * (score - boost.base);
        }
        if (blank >= 0 && size_t(blank) < vocab) boost_bias_[size_t(blank)] = kBlankBlock;
        pass.boost_bias = boost_bias_.data();
    }
    return true;
}

void RnntGreedyDecoder::predicted() {
    stats_.predictor_steps += 1;
    predictor_valid_ = true;
}

void RnntGreedyDecoder::count_joint(int frames) {
    stats_.joint_calls += 1;
    stats_.joint_frames += uint64_t(frames);
}

bool RnntGreedyDecoder::finish_pass(const int* ids, const int* boosted) {
    const RnntConfig& cfg = engine_->rnnt_config();
    const int blank = cfg.blank_id;
    const int m = pass_frames_;
    // Boosting only changes which token a non-blank frame emits.
    auto token_at = [&](int i) { return ids[i] == blank || boosted == nullptr ? ids[i] : boosted[i]; };
    int i = 0;
    while (i < m && token_at(i) == blank) ++i;
    if (i == m) {
        // A blank window short of the chunk's end: the predictor output still holds for the frames past it.
        chunk_at_ += m;
        symbols_at_ = 0;
        burst_ = false;
        if (chunk_at_ >= chunk_frames_) chunk_done_ = true;
        return !chunk_done_;
    }
    // A symbol at the pass's first frame is likely followed by another there or on the next frame: the
    // joint over the rest of the chunk would be recomputed after it anyway.
    burst_ = i == 0;
    const int k = token_at(i);
    const long long frame = chunk_first_frame_ + chunk_at_ + i;
    chunk_tokens_.push_back(k);
    stats_.tokens_emitted += 1;
    last_emit_frame_ = frame;
    if (timestamps_ && k >= 0 && size_t(k) < engine_->vocab().size()) add_word(k, frame);
    last_token_ = k;
    bank_ = 1 - bank_;
    predictor_valid_ = false;
    if (boosting_) node_ = tree_.advance(node_, k);
    symbols_at_ = i > 0 ? 1 : symbols_at_ + 1;
    if (symbols_at_ >= cfg.max_symbols_per_step) {
        symbols_at_ = 0;
        chunk_at_ += i + 1;
    } else {
        chunk_at_ += i;
    }
    if (chunk_at_ >= chunk_frames_) chunk_done_ = true;
    return !chunk_done_;
}

std::vector<int> RnntGreedyDecoder::take_chunk_tokens() {
    std::vector<int> out;
    out.swap(chunk_tokens_);
    return out;
}

std::vector<int> RnntGreedyDecoder::step_impl(const float* enc, const ggml_runtime::DeviceTensor* dev, int width,
                                              int frames, long long first_frame) {
    begin_chunk(width, frames, first_frame);
    if (frames <= 0) return {};
    DecodeStepBracket bracket(*engine_);
    ids_.resize(size_t(frames));
    boosted_ids_.resize(size_t(frames));
    Pass p;
    while (next_pass(p)) {
        if (p.boost_bias == nullptr && dev != nullptr && p.predict) {
            engine_->predict_and_joint_rnnt_argmax_device(*state_, p.token, p.bank, *dev, p.first, width, p.frames,
                                                          ids_.data(), p.bias);
            predicted();
            count_joint(p.frames);
        } else {
            if (p.predict) {
                engine_->predict_rnnt(*state_, p.token, p.bank);
                predicted();
            }
            joint_pass(enc, dev, p.first, p.frames, ids_.data(), p.bias);
            if (p.boost_bias != nullptr) joint_pass(enc, dev, p.first, p.frames, boosted_ids_.data(), p.boost_bias);
        }
        if (!finish_pass(ids_.data(), p.boost_bias != nullptr ? boosted_ids_.data() : nullptr)) break;
    }
    return take_chunk_tokens();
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
