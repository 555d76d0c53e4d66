#include "korvel/asr/diarization_stream.h"

#include <stdexcept>

#include "asr/diarization/diar_model.h"
#include "asr/diarization/diar_stream.h"
#include "korvel/resampler.h"

namespace korvel::asr {

DiarizationStream::DiarizationStream(std::shared_ptr<DiarModel> model, const DiarGeometry& geometry)
    : model_(std::move(model)) {
    if (!model_) throw std::invalid_argument("diarization model must not be null");
    stream_ = std::make_unique<DiarStream>(*model_, geometry);
}

DiarizationStream::~DiarizationStream() = default;

void DiarizationStream::push(const float* samples, size_t n, int sample_rate) {
    if (samples == nullptr && n > 0) throw std::invalid_argument("samples must not be null");
    const int model_rate = model_->sortformer.config().sample_rate;
    const int rate = sample_rate == 0 ? model_rate : sample_rate;
    if (sample_rate < 0 || !audio::supported_input_sample_rate(rate))
        throw std::invalid_argument("input sample rate must be between 8000 and 96000 Hz");
    if (input_rate_ == 0) {
        input_rate_ = rate;
        if (rate != model_rate) resampler_ = std::make_unique<audio::AudioResampler>(rate, model_rate);
    } else if (rate != input_rate_) {
        throw std::invalid_argument("input sample rate cannot change within a stream");
    }
    if (n == 0) return;
    if (!resampler_) {
        stream_->feed_audio(samples, n);
        return;
    }
    scratch_.clear();
    resampler_->process(samples, n, &scratch_);
    if (!scratch_.empty()) stream_->feed_audio(scratch_.data(), scratch_.size());
}

void DiarizationStream::finish() {
    if (resampler_) {
        scratch_.clear();
        resampler_->finish(&scratch_);
        resampler_.reset();
        if (!scratch_.empty()) stream_->feed_audio(scratch_.data(), scratch_.size());
    }
    stream_->finish();
}

long long DiarizationStream::frame_count() const {
    return stream_->frame_count();
}

long long DiarizationStream::frame_probs_start() const {
    return stream_->frame_probs_start;
}

const std::vector<float>& DiarizationStream::frame_probabilities() const {
    return stream_->frame_probs;
}

int DiarizationStream::num_speakers() const {
    return stream_->n_spk;
}

double DiarizationStream::seconds_per_frame() const {
    return stream_->seconds_per_frame;
}

std::vector<DiarSegment> DiarizationStream::segments(const DiarSegmentationCfg& cfg) const {
    return stream_->segments(cfg);
}

}  // namespace korvel::asr
