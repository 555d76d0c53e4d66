#include "asr/recognizer/offline_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "asr/decoding/greedy_ctc_decoder.h"
#include "asr/decoding/sentencepiece_text.h"
#include "asr/model/ctc_model.h"
#include "asr/model/rnnt_model.h"
#include "asr/recognizer/offline_position_limit.h"
#include "asr/recognizer/runner_support.h"

namespace korvel::asr {

namespace {

AsrModel* checked(AsrModel* model) {
    if (model == nullptr) throw std::invalid_argument("OfflineRunner: null model");
    return model;
}

}  // namespace

OfflineRunner::OfflineRunner(AsrModel* model, const RecognizerConfig& config)
    : model_(checked(model)), decoder_config_(config.decoder) {
    const int rate = model_->frontend_config().sample_rate;
    if (config.batching.offline_pad_bucket_ms >= 1)
        bucket_ = uint64_t(rate) * uint64_t(config.batching.offline_pad_bucket_ms) / 1000;
    if (model_->head_kind() == 0) ctc_decoder_ = make_ctc_decoder(static_cast<CtcModel*>(model_), config);
}

OfflineRunner::~OfflineRunner() = default;

void OfflineRunner::feed_audio(const float* samples, size_t n) {
    if (finalized_) throw std::runtime_error("OfflineRunner: feed_audio after finalize");
    if (n > 0) audio_.insert(audio_.end(), samples, samples + n);
}

// With room for the padding too: finalize pads to the bucket without moving the audio.
void OfflineRunner::reserve_audio(size_t n) {
    const uint64_t target = bucket_ == 0 ? uint64_t(n) : bucket_ * ((uint64_t(n) + bucket_ - 1) / bucket_);
    audio_.reserve(size_t(target));
}

StreamingUpdate OfflineRunner::step() {
    return {};
}

void OfflineRunner::reset() {
    audio_.clear();
    languages_.clear();
    finalized_ = false;
    if (ctc_decoder_) ctc_decoder_->reset();
}

size_t OfflineRunner::max_offline_samples_() const {
    const size_t n = audio_.size();
    const int rate = model_->frontend_config().sample_rate;
    if (!exceeds_offline_position_limit(*model_, n, rate)) return n;
    const size_t hop = size_t(std::max(feature_hop_samples(*model_), 1));
    size_t lo = size_t(rate), hi = n;
    while (hi > lo && hi - lo > hop) {
        const size_t mid = lo + (hi - lo) / 2;
        if (exceeds_offline_position_limit(*model_, mid, rate)) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo;
}

size_t OfflineRunner::snap_to_quiet_(size_t end, size_t span) const {
    const size_t rate = size_t(model_->frontend_config().sample_rate);
    const size_t w = rate / 10, s = rate / 20;
    if (span >= end || span < 2 * w || audio_.size() < end || s == 0) return end;
    size_t best = end;
    double best_energy = std::numeric_limits<double>::infinity();
    for (size_t f = end - span; f + w <= end; f += s) {
        double energy = 0.0;
        for (size_t i = f; i < f + w; ++i) energy += double(audio_[i]) * double(audio_[i]);
        if (energy < best_energy) {
            best_energy = energy;
            best = f + s;
        }
    }
    return best;
}

std::vector<std::pair<size_t, size_t>> OfflineRunner::offline_segments_() const {
    const size_t limit = max_offline_samples_(), n = audio_.size();
    if (limit >= n) return {{0, n}};
    std::vector<std::pair<size_t, size_t>> segments;
    size_t c = 0;
    while (true) {
        const size_t cut = snap_to_quiet_(c + limit, limit / 10);
        const size_t b = std::max(c + limit / 2, cut);
        segments.emplace_back(c, b - c);
        if (n - b <= limit) {
            segments.emplace_back(b, n - b);
            break;
        }
        c = b;
    }
    return segments;
}

void OfflineRunner::pad_audio_to_bucket_() {
    if (bucket_ == 0 || audio_.empty()) return;
    const uint64_t n = audio_.size();
    const uint64_t target = bucket_ * ((n + bucket_ - 1) / bucket_);
    if (target == n) return;
    if (exceeds_offline_position_limit(*model_, size_t(target), model_->frontend_config().sample_rate)) return;
    audio_.resize(size_t(target), 0.0f);
}

std::vector<int> OfflineRunner::decode_ctc_(const std::vector<std::pair<size_t, size_t>>& segments) {
    auto* ctc = static_cast<CtcModel*>(model_);
    auto* greedy = dynamic_cast<GreedyCtcDecoder*>(ctc_decoder_.get());
    std::vector<int> tokens;
    long long frame_offset = 0;
    std::vector<int> ids;
    std::vector<float> values;
    for (const auto& [start, length] : segments) {
        int frames = 0;
        std::vector<int> got;
        if (greedy != nullptr) {
            ctc->infer_ctc_greedy(audio_.data() + start, length, ids, values, frames);
            got = greedy->step_compact(ids.data(), values.data(), frames, frame_offset);
        } else {
            int classes = 0;
            ctc->infer_ctc(audio_.data() + start, length, values, frames, classes);
            got = ctc_decoder_->step(values.data(), classes, frames, frame_offset);
        }
        tokens.insert(tokens.end(), got.begin(), got.end());
        frame_offset += frames;
    }
    return tokens;
}

std::vector<int> OfflineRunner::decode_transducer_(const std::vector<std::pair<size_t, size_t>>& segments,
                                                   std::unique_ptr<Decoder>& decoder) {
    auto* rnnt = static_cast<RnntModel*>(model_);
    decoder = rnnt->make_transducer_decoder(decoder_config_);
    decoder->set_compute_timestamps(options_.enable_word_time_offsets);
    decoder->set_request_options(options_);
    const auto start_time = std::chrono::steady_clock::now();
    const int width = rnnt->rnnt_config().joint_dim;
    std::vector<int> tokens;
    std::vector<float> enc;
    long long frame_offset = 0;
    for (const auto& [start, length] : segments) {
        int frames = 0;
        rnnt->infer_offline(audio_.data() + start, length, enc, frames, prompt_index_);
        const std::vector<int> got = decoder->step(enc.data(), width, frames, frame_offset);
        tokens.insert(tokens.end(), got.begin(), got.end());
        frame_offset += frames;
    }
    if (std::getenv("KORVEL_TIMING") != nullptr) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_time).count();
        std::fprintf(stderr, "[timing] offline-transducer decode frames=%lld segments=%zu = %.2f ms\n", frame_offset,
                     segments.size(), ms);
    }
    return tokens;
}

StreamingUpdate OfflineRunner::finalize() {
    if (finalized_) throw std::runtime_error("OfflineRunner: finalize called twice");
    finalized_ = true;
    StreamingUpdate update;
    update.is_final = true;
    update.confidence = 1.0f;
    update.end_time_s = float(double(audio_.size()) / double(model_->frontend_config().sample_rate));
    if (audio_.empty()) return update;

    pad_audio_to_bucket_();
    const std::vector<std::pair<size_t, size_t>> segments = offline_segments_();
    std::unique_ptr<Decoder> transducer;
    Decoder* decoder = ctc_decoder_.get();
    std::vector<int> tokens;
    if (model_->head_kind() != 0) {
        tokens = decode_transducer_(segments, transducer);
        decoder = transducer.get();
    } else {
        decoder->set_compute_timestamps(options_.enable_word_time_offsets);
        decoder->set_request_options(options_);
        tokens = decode_ctc_(segments);
    }
    decoder->finalize();
    update.tokens = tokens;
    update.text = decoder->final_transcript();
    if (update.text.empty()) update.text = detokenize_sentencepiece(tokens, decoder->vocab());
    languages_ = extract_lang_tags(update.text);
    if (options_.enable_word_time_offsets) update.words = decoder->word_timings();
    update.confidence = decoder->confidence();
    if (options_.max_alternatives > 1) update.alternatives = decoder->additional_hypotheses(options_.max_alternatives);
    return update;
}

}  // namespace korvel::asr
