#include "asr/decoding/greedy_ctc_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "asr/decoding/sentencepiece_text.h"

namespace korvel::asr {

namespace {

// Frames closer than this to the previous emission of the same id are a repeat across a chunk boundary.
constexpr long long kBoundaryRepeatFrames = 3;

bool debug_enabled() {
    static const bool on = std::getenv("KORVEL_CTC_DEBUG") != nullptr;
    return on;
}

}  // namespace

GreedyCtcDecoder::GreedyCtcDecoder(const CtcConfig& cfg, std::vector<std::string> vocab)
    : cfg_(cfg), vocab_(std::move(vocab)) {}

void GreedyCtcDecoder::reset() {
    reset_utterance();
    last_emit_frame_ = -1;
}

void GreedyCtcDecoder::reset_utterance() {
    prev_id_ = -1;
    last_emitted_id_ = -1;
    last_emitted_seen_ = -3;
    prob_sum_ = 0.0;
    emitted_ = 0;
    words_.clear();
    clear_word();
}

std::vector<int> GreedyCtcDecoder::step(const float* data, int width, int frames, long long first_frame) {
    std::vector<int> ids(static_cast<size_t>(std::max(frames, 0)));
    std::vector<float> probs(ids.size());
    for (int f = 0; f < frames; ++f) {
        const float* row = data + static_cast<size_t>(f) * static_cast<size_t>(std::max(width, 1));
        int best = 0;
        if (width >= 2) {
            for (int i = 1; i < width; ++i)
                if (row[i] > row[best]) best = i;
        }
        ids[f] = best;
        probs[f] = std::exp(row[width >= 2 ? best : 0]);
    }
    return step_compact(ids.data(), probs.data(), frames, first_frame);
}

std::vector<int> GreedyCtcDecoder::step_compact(const int* ids, const float* probs, int frames,
                                                long long first_frame) {
    std::vector<int> out;
    for (int i = 0; i < frames; ++i) {
        const long long f = first_frame + i;
        const int id = ids[i];
        const float p = probs[i];
        if (debug_enabled()) {
            const bool valid = id >= 0 && static_cast<size_t>(id) < vocab_.size();
            std::fprintf(stderr, "[ctc-dbg] frame=%lld id=%d piece=%s prob=%.3f prev=%d\n", f, id,
                         valid ? vocab_[static_cast<size_t>(id)].c_str() : "?", p, prev_id_);
        }
        const bool suppressed =
            out.empty() && id == last_emitted_id_ && f - last_emitted_seen_ < kBoundaryRepeatFrames;
        if (id != cfg_.blank_id) {
            last_emit_frame_ = f;
            if (id != prev_id_ && !suppressed) {
                out.push_back(id);
                last_emitted_id_ = id;
                prob_sum_ += static_cast<double>(p);
                ++emitted_;
                if (timestamps_ && id >= 0 && static_cast<size_t>(id) < vocab_.size()) add_to_words(id, p, f);
            }
            if (id == last_emitted_id_) last_emitted_seen_ = f;
        }
        prev_id_ = id;
    }
    return out;
}

void GreedyCtcDecoder::add_to_words(int id, float prob, long long frame) {
    const std::string& piece = vocab_[static_cast<size_t>(id)];
    const bool marked = piece.rfind(kWordStartMark, 0) == 0;
    if (marked && !sp_is_sentence_terminator(piece)) {
        if (word_open_ && !word_.word.empty()) words_.push_back(word_);
        clear_word();
        word_open_ = true;
        word_.start_frame = frame;
    } else if (!word_open_) {
        clear_word();
        word_open_ = true;
        word_.start_frame = frame;
    }
    word_.word += marked ? piece.substr(3) : piece;
    word_.end_frame = frame + 1;
    word_.confidence = std::min(word_.confidence, prob);
}

void GreedyCtcDecoder::flush_word() {
    if (word_open_ && !word_.word.empty()) words_.push_back(word_);
    clear_word();
}

void GreedyCtcDecoder::clear_word() {
    word_open_ = false;
    word_ = WordTiming{};
}

float GreedyCtcDecoder::confidence() const {
    return emitted_ > 0 ? static_cast<float>(prob_sum_ / static_cast<double>(emitted_)) : 1.0f;
}

}  // namespace korvel::asr
