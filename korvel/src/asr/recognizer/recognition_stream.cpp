#include "korvel/asr/recognition_stream.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "asr/diarization/diar_stream.h"
#include "asr/model/asr_model.h"
#include "asr/recognizer/asr_runner.h"
#include "korvel/asr/recognizer.h"
#include "korvel/batching.h"
#include "korvel/resampler.h"

namespace korvel::asr {

namespace {

// The batch target for one call of a stream: its cohort's, or the caller's when it has none.
int32_t stream_batch_target(int32_t cohort_target) {
    return std::max(cohort_target > 0 ? cohort_target : batch_cohort_target(), 0);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int32_t frame_to_ms(int64_t frame, double ms_per_frame) {
    return static_cast<int32_t>(static_cast<int64_t>(0.5 + double(frame) * ms_per_frame));
}

}  // namespace

RecognitionStream::RecognitionStream(Recognizer* owner, std::unique_ptr<AsrRunner> runner, AsrRequestOptions options,
                                     bool cohort)
    : owner_(owner), runner_(std::move(runner)), options_(std::move(options)), cohort_(cohort) {
    if (owner_ == nullptr) throw std::invalid_argument("recognition stream needs its recognizer");
    if (!runner_) throw std::invalid_argument("recognition stream needs a runner");
    runner_->set_request_options(options_);
    if (options_.enable_speaker_diarization) {
        if (!owner_->diarizer_)
            throw std::invalid_argument(
                "speaker diarization requested but no diarizer model is loaded (start the server with --diar-model)");
        diarization_ = std::make_unique<DiarStream>(*owner_->diarizer_, owner_->diar_geometry_());
    }
    if (cohort_) cohort_member_ = owner_->stream_cohort_.open_stream();
}

RecognitionStream::~RecognitionStream() {
    if (cohort_) owner_->stream_cohort_.close_stream(cohort_member_);
}

void RecognitionStream::push(const float* samples, size_t n, int sample_rate) {
    if (n == 0) return;
    if (samples == nullptr) throw std::invalid_argument("audio samples must not be null");
    if (sample_rate < 0) throw std::invalid_argument("input sample rate must be 0 or positive");
    const int model_rate = owner_->sample_rate();
    const int rate = sample_rate == 0 ? model_rate : sample_rate;
    if (!audio::supported_input_sample_rate(rate))
        throw std::invalid_argument("input sample rate must be between 8000 and 96000 Hz");
    if (input_rate_ == 0) {
        input_rate_ = rate;
        if (rate != model_rate) resampler_ = std::make_unique<audio::AudioResampler>(rate, model_rate);
    } else if (rate != input_rate_) {
        throw std::invalid_argument("input sample rate cannot change within a stream");
    }
    if (cohort_) cohort_target_ = owner_->stream_cohort_.arrive_stream(cohort_member_);
    if (!resampler_) {
        feed_(samples, n);
        return;
    }
    resampled_.clear();
    resampler_->process(samples, n, &resampled_);
    if (!resampled_.empty()) feed_(resampled_.data(), resampled_.size());
}

void RecognitionStream::feed_(const float* samples, size_t n) {
    runner_->feed_audio(samples, n);
    if (diarization_) diarization_->feed_audio(samples, n);
}

std::optional<Result> RecognitionStream::next() {
    BatchCohortTargetScope scope(stream_batch_target(cohort_target_));
    const StreamingUpdate update = runner_->step();
    if (update.is_final) {
        flush_diar_deficit_(update);
        last_end_ = std::max(last_end_, update.end_time_s);
        return build_result_(update, true);
    }
    const float previous = last_end_;
    last_end_ = std::max(previous, update.end_time_s);
    cohort_target_ = 0;
    // An interim result only when new audio was consumed since the last one and there is text.
    if (update.end_time_s > previous && !update.text.empty()) return build_result_(update, false);
    return std::nullopt;
}

Result RecognitionStream::finish() {
    BatchCohortTargetScope scope(stream_batch_target(cohort_target_));
    cohort_target_ = 0;
    if (resampler_ && !resampler_flushed_) {
        resampled_.clear();
        resampler_->finish(&resampled_);
        if (!resampled_.empty()) feed_(resampled_.data(), resampled_.size());
        resampler_flushed_ = true;
    }
    if (diarization_) diarization_->finish();
    const StreamingUpdate update = runner_->finalize();
    return build_result_(update, true);
}

void RecognitionStream::force_endpoint() { runner_->force_eou(); }

void RecognitionStream::flush_diar_deficit_(const StreamingUpdate& update) {
    if (!diarization_ || update.words.empty()) return;
    const double seconds = owner_->ms_per_enc_frame() * double(update.words.back().end_frame) / 1000.0;
    const long long needed = static_cast<long long>(std::ceil(seconds / diarization_->seconds_per_frame));
    const long long produced = diarization_->frame_count();
    if (produced >= needed) return;
    diarization_->flush_available(needed);
    if (std::getenv("KORVEL_TIMING") != nullptr) {
        std::fprintf(stderr, "[diar] on-demand flush at final: frontier %lld -> %lld frames (target %lld)\n", produced,
                     diarization_->frame_count(), needed);
    }
}

Result RecognitionStream::build_result_(const StreamingUpdate& update, bool final) const {
    Result result;
    result.is_final = final;
    result.stability = final ? 1.0f : 0.0f;
    result.channel = 1;
    result.end_time_s = update.end_time_s;
    if (!final) {
        Alternative interim;
        interim.transcript = update.text;
        interim.confidence = 0.0f;
        result.alternatives.push_back(std::move(interim));
        return result;
    }
    const std::vector<std::string> detected = runner_->detected_languages();
    const std::string first = detected.empty() ? std::string() : detected.front();
    const bool want_words = options_.enable_word_time_offsets || options_.enable_speaker_diarization;
    std::string language = options_.language;
    const std::string requested = lower(options_.language);
    if (!first.empty() && (requested.empty() || requested == "auto")) language = first;

    result.alternatives.push_back(
        build_alternative_(update.text, update.words, true, update.confidence, detected, language, want_words));
    const size_t wanted = size_t(std::max(options_.max_alternatives, 1));
    for (const Hypothesis& h : update.alternatives) {
        if (result.alternatives.size() >= wanted) break;
        result.alternatives.push_back(
            build_alternative_(h.text, h.words, false, h.confidence, detected, language, want_words));
    }
    return result;
}

Alternative RecognitionStream::build_alternative_(const std::string& text, const std::vector<WordTiming>& timings,
                                                  bool top, float confidence, const std::vector<std::string>& detected,
                                                  const std::string& language, bool want_words) const {
    std::vector<std::string> tags;
    tags.reserve(detected.size());
    for (const std::string& d : detected) tags.push_back("<" + d + ">");
    std::vector<WordTiming> kept;
    kept.reserve(timings.size());
    for (const WordTiming& t : timings)
        if (std::find(tags.begin(), tags.end(), t.word) == tags.end()) kept.push_back(t);

    Alternative alt;
    alt.transcript = owner_->postprocessor_->apply(text, options_, want_words ? &kept : nullptr, language);
    alt.confidence = confidence;
    alt.languages = detected;
    if (!want_words) return alt;

    const double ms_per_frame = owner_->ms_per_enc_frame();
    const std::string word_language = detected.empty() ? std::string() : detected.front();
    alt.words.reserve(kept.size());
    for (const WordTiming& t : kept) {
        Word w;
        w.text = t.word;
        w.start_ms = frame_to_ms(t.start_frame, ms_per_frame);
        w.end_ms = frame_to_ms(t.end_frame, ms_per_frame);
        w.confidence = t.confidence;
        w.language = word_language;
        w.speaker = 0;
        if (top && diarization_) {
            // In double: whole-second division would put every word of a second on one speaker.
            const int s = diarization_->speaker_for_word_time(w.start_ms / 1000.0, w.end_ms / 1000.0);
            w.speaker = s >= 0 ? s + 1 : 0;
        }
        alt.words.push_back(std::move(w));
    }
    return alt;
}

}  // namespace korvel::asr
