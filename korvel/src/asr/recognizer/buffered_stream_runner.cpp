#include "asr/recognizer/buffered_stream_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "asr/decoding/sentencepiece_text.h"
#include "asr/recognizer/runner_support.h"
#include "korvel/mel_frames.h"

namespace korvel::asr {

namespace {

CtcModel* checked(CtcModel* model) {
    if (model == nullptr) throw std::invalid_argument("BufferedStreamRunner: null model");
    return model;
}

bool timing_enabled() {
    static const bool on = std::getenv("KORVEL_TIMING") != nullptr;
    return on;
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

uint64_t seconds_to_samples(float seconds, int rate) {
    const float v = seconds * float(rate);
    return v > 0.0f ? uint64_t(v) : 0;
}

}  // namespace

BufferedStreamRunner::BufferedStreamRunner(CtcModel* model, const RecognizerConfig& config,
                                           std::shared_ptr<SileroVadModel> vad)
    : model_(checked(model)) {
    hop_ = std::max(feature_hop_samples(*model_), 1);
    samples_per_encoder_frame_ = int64_t(model_->encoder_config().subsampling_factor) * hop_;
    rate_ = model_->frontend_config().sample_rate;
    chunk_samples_ = seconds_to_samples(config.chunk_size, rate_);
    left_samples_ = seconds_to_samples(config.left_padding, rate_);
    right_samples_ = seconds_to_samples(config.right_padding, rate_);
    // Counted from the chunk's samples so that hops other than 10 ms map correctly.
    chunk_frames_ = samples_per_encoder_frame_ > 0 ? int32_t(chunk_samples_ / uint64_t(samples_per_encoder_frame_)) : 0;
    if (chunk_frames_ < 1)
        throw std::invalid_argument("invalid streaming geometry: chunk_size must cover at least one encoder frame");
    decoder_ = make_ctc_decoder(model_, config);
    greedy_ = dynamic_cast<GreedyCtcDecoder*>(decoder_.get());
    build_vad_stack(model_, config.vad_model_path, config.vad_masker, config.vad_endpointer, std::move(vad),
                    detector_, masker_, endpointer_);
    decoder_->set_track_speech_frame(config.vad_endpointer.enabled && !config.vad_endpointer.vad_based);
    vad_based_ = config.vad_endpointer.vad_based;
}

BufferedStreamRunner::~BufferedStreamRunner() = default;

size_t BufferedStreamRunner::timeline_frames() const {
    return detector_ ? size_t(detector_->timeline_end() - detector_->timeline_base()) : 0;
}

void BufferedStreamRunner::reserve_audio(size_t n) {
    if (n > audio_base_) audio_.reserve(size_t(n - audio_base_));
}

void BufferedStreamRunner::feed_audio(const float* samples, size_t n) {
    if (finalized_ || n == 0) return;
    audio_.insert(audio_.end(), samples, samples + n);
}

void BufferedStreamRunner::ensure_mel_cache() {
    std::vector<float> fresh;
    const int64_t k = produce_new_mel_frames(model_->streaming_frontend(), audio_, int64_t(audio_base_), mel_frames_, fresh);
    if (k > 0) {
        mel_cache_.insert(mel_cache_.end(), fresh.begin(), fresh.end());
        mel_frames_ += k;
    }
}

StreamingUpdate BufferedStreamRunner::step() {
    StreamingUpdate update;
    update.text = text_;
    if (finalized_) return update;
    const uint64_t total = audio_base_ + audio_.size();
    if (detector_ && observed_ < total) {
        detector_->observe_audio(audio_.data() + (observed_ - audio_base_), size_t(total - observed_));
        observed_ = total;
    }
    while (total >= chunk_position_ + chunk_samples_ + right_samples_) {
        StreamingUpdate w =
            process_window(size_t(window_start()), size_t(chunk_position_ + chunk_samples_ + right_samples_), false);
        update.tokens.insert(update.tokens.end(), w.tokens.begin(), w.tokens.end());
        update.text = text_;
        chunk_position_ += chunk_samples_;
        if (poll_endpoint(update)) break;
    }
    update.end_time_s = float(double(chunk_position_) / double(rate_));
    if (!update.is_final) {
        poll_endpoint(update);
        if (!update.is_final && (options_.enable_word_time_offsets || options_.enable_speaker_diarization))
            update.words = decoder_->word_timings();
    }
    trim_buffers();
    return update;
}

StreamingUpdate BufferedStreamRunner::process_window(size_t start, size_t end, bool last) {
    StreamingUpdate update;
    const auto t0 = std::chrono::steady_clock::now();
    ensure_mel_cache();
    const double mel_ms = ms_since(t0);
    const auto t1 = std::chrono::steady_clock::now();

    const int n_mels = model_->frontend_config().n_mels;
    const int64_t g = int64_t(start) / hop_;
    const int64_t wanted = int64_t(end - start) / hop_ + 1;
    const int64_t frames = std::max<int64_t>(std::min(wanted, mel_frames_ - g), 0);
    // trim_buffers keeps every frame from the next window's start on; anything else is a fault here.
    if (frames > 0 && g < mel_base_) throw std::logic_error("BufferedStreamRunner: window starts before the mel cache");
    std::vector<float> buffer;
    if (frames > 0) {
        const auto from = mel_cache_.begin() + ptrdiff_t((g - mel_base_) * n_mels);
        buffer.assign(from, from + ptrdiff_t(frames * n_mels));
    }
    float eps = 1e-5f;
    if (masker_) {
        masker_->apply(buffer.data(), int(frames), g);
        eps = masker_->config().norm_eps;
    }
    // Per-feature normalisation over this window's frames only.
    for (int f = 0; f < n_mels && frames > 0; ++f) {
        double mean = 0.0;
        for (int64_t t = 0; t < frames; ++t) mean += buffer[size_t(t * n_mels + f)];
        mean /= double(frames);
        double var = 0.0;
        for (int64_t t = 0; t < frames; ++t) {
            const double d = buffer[size_t(t * n_mels + f)] - mean;
            var += d * d;
        }
        const double sigma = std::sqrt(var / double(frames));
        for (int64_t t = 0; t < frames; ++t) {
            float& v = buffer[size_t(t * n_mels + f)];
            v = float((v - mean) / (eps + sigma));
        }
    }
    const double norm_ms = ms_since(t1);
    const auto t2 = std::chrono::steady_clock::now();

    std::vector<int> ids;
    std::vector<float> values;
    int enc_frames = 0, classes = 0;
    if (greedy_ != nullptr) {
        model_->infer_ctc_greedy_from_mel(buffer.data(), int(frames), ids, values, enc_frames);
    } else {
        model_->infer_ctc_from_mel(buffer.data(), int(frames), values, enc_frames, classes);
    }
    if (timing_enabled()) {
        std::fprintf(stderr, "[timing] buffered-chunk n_win=%d mel_cache=%.2f mask+norm=%.2f infer=%.2f ms\n",
                     int(frames), mel_ms, norm_ms, ms_since(t2));
    }

    // The window starts on an encoder frame, so its frame k is stream frame start / frame + k, exactly as
    // the offline encoder numbers them. Every stream frame is decoded once: from the first one not yet
    // decoded up to the last one that ends inside the chunk (the look-ahead waits for the next window).
    const int64_t window_first = int64_t(start) / samples_per_encoder_frame_;
    const int64_t skip = decoded_frames_ - window_first;
    int64_t keep = enc_frames - skip;
    if (!last) {
        const int64_t chunk_end = int64_t(chunk_position_ + chunk_samples_) / samples_per_encoder_frame_;
        keep = std::min<int64_t>(std::max<int64_t>(keep, 0), chunk_end - decoded_frames_);
    }
    const bool has_output = enc_frames > 0 && (greedy_ != nullptr || classes > 0);
    if (keep >= 1 && has_output && skip >= 0) {
        const long long first = (long long)decoded_frames_;
        decoded_frames_ += keep;
        std::vector<int> got;
        if (greedy_ != nullptr) {
            got = greedy_->step_compact(ids.data() + skip, values.data() + skip, int(keep), first);
        } else {
            got = decoder_->step(values.data() + size_t(skip) * size_t(classes), classes, int(keep), first);
        }
        tokens_.insert(tokens_.end(), got.begin(), got.end());
        update.tokens = std::move(got);
    }

    std::string t;
    if (last) {
        decoder_->finalize();
        t = decoder_->final_transcript();
    } else {
        t = decoder_->partial_transcript();
    }
    text_ = !t.empty() ? t : detokenize_sentencepiece(tokens_, decoder_->vocab());
    update.text = text_;
    if (options_.enable_word_time_offsets || options_.enable_speaker_diarization)
        update.words = decoder_->word_timings();
    return update;
}

bool BufferedStreamRunner::poll_endpoint(StreamingUpdate& update) {
    if (!endpointer_ || finalizing_) return false;
    double now = 0.0, speech_end = 0.0;
    if (detector_ && vad_based_) {
        const int64_t frames = int64_t(chunk_position_) / hop_;
        const int64_t scan_end = std::min<int64_t>(detector_->timeline_end(), frames);
        for (int64_t j = std::max(scanned_, int64_t(detector_->timeline_base())); j < scan_end; ++j)
            if (detector_->frame_speech(j)) last_speech_ = j;
        scanned_ = std::max(scanned_, scan_end);
        const double ms_per_frame = double(hop_) * 1000.0 / double(rate_);
        now = ms_per_frame * double(frames);
        speech_end = last_speech_ < 0 ? 0.0 : ms_per_frame * double(last_speech_ + 1);
    } else {
        now = double(chunk_position_) / double(rate_) * 1000.0;
        const long long e = decoder_->last_emit_frame();
        const double ms_per_enc_frame = double(samples_per_encoder_frame_) * 1000.0 / double(rate_);
        speech_end = e >= 0 ? ms_per_enc_frame * double(e + 1) : 0.0;
    }
    if (!endpointer_->poll(now, speech_end)) return false;
    fire_eou(decoder_.get(), options_, tokens_, text_, update);
    return true;
}

uint64_t BufferedStreamRunner::window_start() const {
    const uint64_t start = chunk_position_ > left_samples_ ? chunk_position_ - left_samples_ : 0;
    const uint64_t frame = uint64_t(samples_per_encoder_frame_);
    return start / frame * frame;
}

void BufferedStreamRunner::trim_buffers() {
    const uint64_t e = window_start();
    const int64_t n_fft = model_->frontend_config().n_fft;
    uint64_t keep_from = uint64_t(std::max<int64_t>(mel_frames_ * hop_ - n_fft / 2, 0));
    keep_from = std::min(keep_from, e);
    if (detector_) keep_from = std::min(keep_from, observed_);
    if (keep_from > audio_base_) {
        audio_.erase(audio_.begin(), audio_.begin() + ptrdiff_t(keep_from - audio_base_));
        audio_base_ = keep_from;
    }
    const int n_mels = model_->frontend_config().n_mels;
    const int64_t l = int64_t(e) / hop_;
    if (l > mel_base_ && int64_t(mel_cache_.size()) / n_mels >= l - mel_base_) {
        mel_cache_.erase(mel_cache_.begin(), mel_cache_.begin() + ptrdiff_t((l - mel_base_) * n_mels));
        mel_base_ = l;
    }
    if (detector_) {
        const int64_t margin = masker_ ? 2 * std::max(masker_->search_frames(), 128) : 256;
        if (l - margin > 0) detector_->discard_timeline_before(l - margin);
    }
}

StreamingUpdate BufferedStreamRunner::final_update() const {
    StreamingUpdate update;
    update.is_final = true;
    update.text = text_;
    update.end_time_s = float(double(audio_base_ + audio_.size()) / double(rate_));
    if (options_.enable_word_time_offsets || options_.enable_speaker_diarization) update.words = decoder_->word_timings();
    update.confidence = decoder_->confidence();
    if (options_.max_alternatives > 1) update.alternatives = decoder_->additional_hypotheses(options_.max_alternatives);
    return update;
}

StreamingUpdate BufferedStreamRunner::finalize() {
    if (finalized_) return final_update();
    finalizing_ = true;
    StreamingUpdate whole = step();
    std::vector<int> tokens = whole.tokens;
    if (detector_) detector_->flush_timeline();
    const uint64_t total = audio_base_ + audio_.size();
    if (chunk_position_ < total) {
        StreamingUpdate w = process_window(size_t(window_start()), size_t(total), true);
        tokens.insert(tokens.end(), w.tokens.begin(), w.tokens.end());
        chunk_position_ = total;
    } else {
        decoder_->finalize();
        std::string t = decoder_->final_transcript();
        if (!t.empty()) text_ = std::move(t);
    }
    finalized_ = true;
    finalizing_ = false;
    StreamingUpdate update = final_update();
    update.tokens = std::move(tokens);
    return update;
}

void BufferedStreamRunner::reset() {
    audio_.clear();
    mel_cache_.clear();
    tokens_.clear();
    audio_base_ = 0;
    mel_base_ = 0;
    mel_frames_ = 0;
    chunk_position_ = 0;
    decoded_frames_ = 0;
    text_.clear();
    finalized_ = false;
    finalizing_ = false;
    decoder_->reset();
    if (detector_) detector_->reset();
    observed_ = 0;
    endpointer_->reset();
    scanned_ = 0;
    last_speech_ = -1;
}

void BufferedStreamRunner::set_request_options(const AsrRequestOptions& options) {
    options_ = options;
    decoder_->set_request_options(options);
    endpointer_->set_request_silence_ms(options.eou_silence_ms);
}

void BufferedStreamRunner::force_eou() {
    endpointer_->force();
}

}  // namespace korvel::asr
