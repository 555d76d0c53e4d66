#include "asr/recognizer/cache_stream_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "asr/decoding/rnnt_greedy_decoder.h"
#include "asr/decoding/sentencepiece_text.h"
#include "asr/decoding/tdt_greedy_decoder.h"
#include "asr/recognizer/runner_support.h"
#include "asr/vad/vad_masker.h"
#include "korvel/mel_frames.h"

namespace korvel::asr {

namespace {

constexpr float kMaskedPosition = -1000000000.0f;

RnntModel* checked(RnntModel* model) {
    if (model == nullptr) throw std::runtime_error("CacheStreamRunner: null model");
    return model;
}

bool timing_enabled() {
    static const bool on = std::getenv("KORVEL_TIMING") != nullptr;
    return on;
}

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

CacheStreamRunner::CacheStreamRunner(RnntModel* model, const RecognizerConfig& config,
                                     std::shared_ptr<SileroVadModel> vad)
    : model_(checked(model)) {
    if (config.rnnt_right_context >= 0) model_->set_cache_right_ctx(config.rnnt_right_context);
    enc_cfg_ = model_->encoder_config();
    const int r = config.rnnt_right_context >= 0 ? config.rnnt_right_context : enc_cfg_.train_right_ctx;
    enc_cfg_.conv_context = ConvContext::Causal;
    enc_cfg_.cache_mode = CacheMode::Enabled;
    enc_cfg_.train_right_ctx = r;
    enc_cfg_.chunk_frames = r + 1;
    s_ = enc_cfg_.subsampling_factor;
    l_ = enc_cfg_.train_left_ctx;
    c_ = r + 1;
    window_ = pre_ + c_ * s_;
    shift_ = (c_ - drop_) * s_;
    n_mels_ = model_->frontend_config().n_mels;
    mask_.assign(size_t(l_ + c_), 0.0f);
    decoder_ = model_->make_transducer_decoder(config.decoder);
    // The voice activity ends utterances here but never masks features: a stream masks each frame as it is
    // computed, before the detector has heard the speech that follows, so the padding the masker keeps
    // before an onset would be masked too and cut the first word's start (on held-out speech that cost
    // about two points of word errors); the cache-aware models are trained on unmasked frames.
    VadMaskerCfg unmasked = config.vad_masker;
    unmasked.enabled = false;
    std::unique_ptr<VadMasker> no_masker;
    build_vad_stack(model_, config.vad_model_path, unmasked, config.vad_endpointer, std::move(vad), detector_,
                    no_masker, endpointer_);
    vad_based_ = config.vad_endpointer.vad_based;
}

CacheStreamRunner::~CacheStreamRunner() = default;

void CacheStreamRunner::reserve_audio(size_t n) {
    if (n > audio_base_) audio_.reserve(size_t(n - audio_base_));
}

void CacheStreamRunner::feed_audio(const float* samples, size_t n) {
    if (finalized_ || n == 0) return;
    audio_.insert(audio_.end(), samples, samples + n);
}

int64_t CacheStreamRunner::unconsumed_frames() const {
    return (int64_t(mel_.size()) - int64_t(read_offset_)) / n_mels_;
}

void CacheStreamRunner::compact_mel_buffer() {
    if (read_offset_ == 0) return;
    mel_.erase(mel_.begin(), mel_.begin() + ptrdiff_t(read_offset_));
    read_offset_ = 0;
}

void CacheStreamRunner::prime() {
    if (primed_) return;
    compact_mel_buffer();
    mel_.insert(mel_.begin(), size_t(pre_) * size_t(n_mels_), 0.0f);
    primed_ = true;
}

void CacheStreamRunner::append_zero_frames(int64_t n) { mel_.insert(mel_.end(), size_t(n) * size_t(n_mels_), 0.0f); }

StreamingUpdate CacheStreamRunner::step() {
    StreamingUpdate update;
    if (finalized_) return update;
    std::vector<float> fresh;
    const int64_t k = produce_new_mel_frames(model_->streaming_frontend(), audio_, int64_t(audio_base_), mel_frames_, fresh);
    const uint64_t total = audio_base_ + audio_.size();
    if (k > 0) {
        if (detector_) {
            if (observed_ < total) detector_->observe_audio(audio_.data() + (observed_ - audio_base_), size_t(total - observed_));
            observed_ = total;
        }
        mel_.insert(mel_.end(), fresh.begin(), fresh.end());
        mel_frames_ += k;
    }
    step_tokens_.clear();
    // The P zero frames count towards the first window, so an utterance's first chunk runs once C x s
    // real frames exist and every later one after another S frames.
    if (!primed_ && unconsumed_frames() > 0) prime();
    while (unconsumed_frames() >= window_) {
        process_one_chunk(false);
        if (poll_endpoint(update, true)) break;
    }
    update.tokens = step_tokens_;
    const int rate = model_->frontend_config().sample_rate;
    if (!update.is_final) {
        update.text = text_;
        update.end_time_s = float(double(total) / double(rate));
        poll_endpoint(update, false);
        if (!update.is_final && (options_.enable_word_time_offsets || options_.enable_speaker_diarization))
            update.words = decoder_->word_timings();
    }
    if (update.is_final) update.end_time_s = float(double(total) / double(rate));
    trim_buffers();
    return update;
}

void CacheStreamRunner::upload_attn_mask() {
    for (int i = 0; i < l_ + c_; ++i) mask_[size_t(i)] = i < l_ - cache_filled_ ? kMaskedPosition : 0.0f;
}

void CacheStreamRunner::process_one_chunk(bool last) {
    upload_attn_mask();
    if (cache_.slot() < 0) cache_ = model_->make_cache_state();
    // An RNN-T decoder is run by the encoder's batch, with the other chunks of its cohort.
    decoder_->set_finalizing(last);
    RnntModel::LockstepTag tag;
    tag.decoder = dynamic_cast<RnntGreedyDecoder*>(decoder_.get());
    tag.first_frame = enc_frames_;
    const auto t0 = std::chrono::steady_clock::now();
    model_->encode_cache_aware(cache_, mel_.data() + read_offset_, window_, mask_.data(), l_ + c_, enc_out_,
                               out_frames_, prompt_index_, nullptr, tag.decoder != nullptr ? &tag : nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    cache_filled_ = std::min(cache_filled_ + out_frames_, l_);
    if (out_frames_ >= 1) {
        const std::vector<int> fresh =
            tag.decoded ? std::move(tag.tokens)
                        : decoder_->step(enc_out_.data(), model_->rnnt_config().joint_dim, out_frames_, enc_frames_);
        const bool first_of_utterance = utterance_tokens_.empty();
        utterance_tokens_.insert(utterance_tokens_.end(), fresh.begin(), fresh.end());
        step_tokens_.insert(step_tokens_.end(), fresh.begin(), fresh.end());
        if (!fresh.empty()) {
            if (first_of_utterance) languages_.clear();
            const size_t k = text_.size();
            append_sentencepiece_tokens(text_, fresh, decoder_->vocab());
            // Only the new tail can hold a new tag; a tag may straddle the old end by a few bytes.
            std::string tail = text_.substr(k > 10 ? k - 10 : 0);
            if (!extract_lang_tags(tail).empty()) {
                for (const std::string& tag : extract_lang_tags(text_)) {
                    if (std::find(languages_.begin(), languages_.end(), tag) == languages_.end()) languages_.push_back(tag);
                }
            }
        }
    }
    if (timing_enabled()) {
        std::fprintf(stderr, "[timing] cache-chunk enc_frames=%d encode=%.2f decode=%.2f ms\n", out_frames_,
                     ms_between(t0, t1), ms_between(t1, std::chrono::steady_clock::now()));
    }
    enc_frames_ += out_frames_;
    read_offset_ = std::min<uint64_t>(read_offset_ + uint64_t(shift_) * uint64_t(n_mels_), mel_.size());
}

bool CacheStreamRunner::poll_endpoint(StreamingUpdate& update, bool in_loop) {
    if (!endpointer_ || in_endpoint_) return false;
    const int rate = model_->frontend_config().sample_rate;
    const int hop = feature_hop_samples(*model_);
    double now = 0.0, speech_end = 0.0;
    if (detector_ && vad_based_) {
        const int64_t scan_end = std::min<int64_t>(detector_->timeline_end(), enc_frames_ * s_);
        for (int64_t j = std::max(scanned_, int64_t(detector_->timeline_base())); j < scan_end; ++j)
            if (detector_->frame_speech(j)) last_speech_ = j;
        scanned_ = std::max(scanned_, scan_end);
        const double ms_per_frame = double(hop) * 1000.0 / double(rate);
        now = ms_per_frame * double(enc_frames_ * s_);
        speech_end = last_speech_ < 0 ? 0.0 : ms_per_frame * double(last_speech_ + 1);
    } else {
        const double ms_per_enc = double(hop) * double(s_) * 1000.0 / double(rate);
        now = ms_per_enc * double(enc_frames_);
        const long long e = decoder_->last_emit_frame();
        speech_end = e >= 0 ? ms_per_enc * double(e + 1) : 0.0;
    }
    if (!endpointer_->poll(now, speech_end)) return false;
    const bool carry = in_loop && !forced_;
    forced_ = false;
    finish_endpoint(update, carry);
    return true;
}

void CacheStreamRunner::finish_endpoint(StreamingUpdate& update, bool carry) {
    compact_mel_buffer();
    std::vector<float> next;
    if (carry) {
        const int64_t keep = std::min<int64_t>(window_ - shift_, int64_t(mel_.size()) / n_mels_);
        next.assign(mel_.begin() + ptrdiff_t(keep * n_mels_), mel_.end());
        mel_.resize(size_t(keep) * size_t(n_mels_));
    }
    const int64_t clock = enc_frames_;
    in_endpoint_ = true;
    if (!mel_.empty()) {
        prime();
        append_zero_frames(window_ + shift_);
        while (unconsumed_frames() >= window_) process_one_chunk(true);
    }
    fire_eou(decoder_.get(), options_, utterance_tokens_, text_, update);
    decoder_->reset();
    if (cache_.slot() >= 0) model_->reset_cache_state(cache_);
    cache_filled_ = 0;
    std::fill(mask_.begin(), mask_.end(), 0.0f);
    mel_ = std::move(next);
    read_offset_ = 0;
    enc_frames_ = clock;
    enc_out_.clear();
    out_frames_ = 0;
    in_endpoint_ = false;
    primed_ = false;
}

StreamingUpdate CacheStreamRunner::final_update() const {
    StreamingUpdate update;
    update.is_final = true;
    update.text = text_;
    update.end_time_s = float(double(audio_base_ + audio_.size()) / double(model_->frontend_config().sample_rate));
    if (options_.enable_word_time_offsets || options_.enable_speaker_diarization) update.words = decoder_->word_timings();
    update.confidence = decoder_->confidence();
    if (options_.max_alternatives > 1) update.alternatives = decoder_->additional_hypotheses(options_.max_alternatives);
    return update;
}

StreamingUpdate CacheStreamRunner::finalize() {
    if (finalized_) return final_update();
    in_endpoint_ = true;
    if (detector_) {
        const uint64_t total = audio_base_ + audio_.size();
        if (observed_ < total) detector_->observe_audio(audio_.data() + (observed_ - audio_base_), size_t(total - observed_));
        observed_ = total;
        detector_->flush_timeline();
    }
    const StreamingUpdate u = step();
    std::vector<int> tokens = u.tokens;
    if (unconsumed_frames() >= 1) {
        prime();
        append_zero_frames(window_ + shift_);
        step_tokens_.clear();
        const size_t before = utterance_tokens_.size();
        while (unconsumed_frames() >= window_) process_one_chunk(true);
        tokens.insert(tokens.end(), utterance_tokens_.begin() + ptrdiff_t(before), utterance_tokens_.end());
    }
    finalized_ = true;
    decoder_->finalize();
    StreamingUpdate update = final_update();
    update.tokens = std::move(tokens);
    return update;
}

void CacheStreamRunner::trim_buffers() {
    compact_mel_buffer();
    const int hop = feature_hop_samples(*model_);
    const int64_t n_fft = model_->frontend_config().n_fft;
    uint64_t keep_from = uint64_t(std::max<int64_t>(mel_frames_ * hop - n_fft / 2, 0));
    if (detector_) keep_from = std::min(keep_from, observed_);
    if (keep_from > audio_base_) {
        audio_.erase(audio_.begin(), audio_.begin() + ptrdiff_t(keep_from - audio_base_));
        audio_base_ = keep_from;
    }
    if (detector_) {
        const int64_t cut = enc_frames_ * s_ - 2 * 128;
        if (cut > 0) detector_->discard_timeline_before(cut);
    }
}

void CacheStreamRunner::reset() {
    audio_.clear();
    mel_.clear();
    utterance_tokens_.clear();
    step_tokens_.clear();
    audio_base_ = 0;
    read_offset_ = 0;
    mel_frames_ = 0;
    observed_ = 0;
    cache_filled_ = 0;
    enc_frames_ = 0;
    out_frames_ = 0;
    enc_out_.clear();
    forced_ = false;
    finalized_ = false;
    in_endpoint_ = false;
    primed_ = false;
    scanned_ = 0;
    last_speech_ = -1;
    if (detector_) detector_->reset();
    endpointer_->reset();
    zero_caches();
    std::fill(mask_.begin(), mask_.end(), 0.0f);
    decoder_->reset();
    text_.clear();
    languages_.clear();
}

void CacheStreamRunner::zero_caches() {
    if (cache_.slot() >= 0) model_->reset_cache_state(cache_);
}

void CacheStreamRunner::set_request_options(const AsrRequestOptions& options) {
    options_ = options;
    decoder_->set_request_options(options);
    endpointer_->set_request_silence_ms(options.eou_silence_ms);
}

void CacheStreamRunner::force_eou() {
    if (!endpointer_) return;
    forced_ = true;
    endpointer_->force();
}

int CacheStreamRunner::take_encoder_frames(std::vector<float>& out, int& frames, int& width) {
    out = enc_out_;
    frames = out_frames_;
    width = model_->rnnt_config().joint_dim;
    return frames;
}

TransducerDecodeStats CacheStreamRunner::rnnt_decode_stats() const {
    if (auto* r = dynamic_cast<const RnntGreedyDecoder*>(decoder_.get())) return r->stats();
    if (auto* t = dynamic_cast<const TdtGreedyDecoder*>(decoder_.get())) return t->stats();
    return {};
}

}  // namespace korvel::asr
