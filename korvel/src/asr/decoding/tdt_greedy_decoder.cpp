#include "asr/decoding/tdt_greedy_decoder.h"

#include <algorithm>
#include <stdexcept>

#include "asr/decoding/decode_step_bracket.h"
#include "asr/decoding/sentencepiece_text.h"

namespace korvel::asr {

TdtGreedyDecoder::TdtGreedyDecoder(RnntEngine* engine) : engine_(engine) {
    if (engine_ == nullptr || engine_->rnnt_config().durations.empty()) {
        throw std::invalid_argument("TdtGreedyDecoder requires TDT durations");
    }
    reset();
}

void TdtGreedyDecoder::reset() {
    // The old slot goes back first: a stream that holds the arena's last slot would otherwise wait for
    // itself until the slot wait runs out.
    state_.reset();
    state_ = engine_->make_rnnt_stream_state();
    if (!state_) throw std::runtime_error("RnntEngine returned a null stream state");
    last_token_ = engine_->rnnt_config().blank_id;
    bank_ = 0;
    predictor_valid_ = false;
    carry_ = 0;
    last_emit_frame_ = -1;
    words_.clear();
    word_open_ = false;
    word_ = WordTiming{};
}

void TdtGreedyDecoder::reset_utterance() {
    carry_ = 0;
    words_.clear();
    word_open_ = false;
    word_ = WordTiming{};
}

std::vector<int> TdtGreedyDecoder::step(const float* enc, int width, int frames, long long first_frame) {
    const RnntConfig& cfg = engine_->rnnt_config();
    if (width != cfg.joint_dim) throw std::runtime_error("TdtGreedyDecoder: invalid encoder projection width");
    std::vector<int> result;
    if (frames <= 0) return result;
    stats_.frames_received += uint64_t(frames);
    DecodeStepBracket bracket(*engine_);
    const int blank = cfg.blank_id;
    const int max_symbols = cfg.max_symbols_per_step;
    int f = carry_;
    carry_ = 0;
    while (f < frames) {
        int g = 0;
        for (;;) {
            if (g >= max_symbols) {
                if (g == max_symbols) f += 1;
                break;
            }
            int token = blank, index = 0;
            const float* row = enc + size_t(f) * size_t(width);
            if (predictor_valid_) {
                engine_->joint_tdt_argmax(*state_, row, width, 1, &token, &index);
                stats_.joint_calls += 1;
                stats_.joint_frames += 1;
            } else {
                engine_->predict_and_joint_tdt_argmax(*state_, last_token_, bank_, row, width, &token, &index);
                stats_.predictor_steps += 1;
                stats_.joint_calls += 1;
                stats_.joint_frames += 1;
                predictor_valid_ = true;
            }
            if (index < 0 || size_t(index) >= cfg.durations.size()) {
                throw std::runtime_error("TDT joint returned an invalid duration index");
            }
            const int d = cfg.durations[size_t(index)];
            if (d < 0) throw std::runtime_error("TDT duration values must be non-negative");
            const int a = (token == blank && d == 0) ? 1 : d;
            if (token != blank) {
                result.push_back(token);
                stats_.tokens_emitted += 1;
                last_emit_frame_ = first_frame + f;
                if (timestamps_ && token >= 0 && size_t(token) < engine_->vocab().size()) {
                    add_word(token, first_frame + f, d);
                }
                last_token_ = token;
                bank_ = 1 - bank_;
                predictor_valid_ = false;
            }
            g += 1;
            f += a;
            if (a != 0) break;
        }
    }
    carry_ = f - frames;
    return result;
}

void TdtGreedyDecoder::add_word(int id, long long frame, int duration) {
    const std::string& piece = engine_->vocab()[size_t(id)];
    const bool marked = piece.rfind(kWordStartMark, 0) == 0;
    if (marked) {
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
    word_.end_frame = frame + std::max(duration, 1);
}

void TdtGreedyDecoder::flush_word() {
    if (word_open_ && !word_.word.empty()) words_.push_back(word_);
    word_open_ = false;
    word_ = WordTiming{};
}

}  // namespace korvel::asr
