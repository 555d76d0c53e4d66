#include "korvel/asr/diarizer.h"

#include <stdexcept>

#include "asr/diarization/diar_model.h"
#include "asr/diarization/diar_stream.h"
#include "korvel/resampler.h"
#include "runtime/ggml/backend.h"

namespace korvel::asr {

namespace {

// The backend and the model in one allocation; members are destroyed in reverse order, so the model
// goes before its backend.
struct DiarizerResources {
    DiarizerResources(int gpu, const std::string& path, const BatchingConfig& batching)
        : backend(ggml_runtime::Params{gpu >= 0, gpu < 0 ? 0 : gpu, ""}), model(backend, path, batching) {}
    ggml_runtime::BackendManager backend;
    DiarModel model;
};

}  // namespace

std::shared_ptr<Diarizer> Diarizer::load(int gpu, const std::string& path, DiarGeometry geometry,
                                         BatchingConfig batching) {
    auto resources = std::make_shared<DiarizerResources>(gpu, path, batching);
    std::shared_ptr<DiarModel> model(resources, &resources->model);
    return std::make_shared<Diarizer>(std::move(model), geometry);
}

Diarizer::Diarizer(std::shared_ptr<DiarModel> model, DiarGeometry geometry)
    : model_(std::move(model)), geometry_(geometry) {
    if (!model_) throw std::invalid_argument("diarization model must not be null");
    const SortformerModelConfig& c = model_->sortformer.config();
    geometry_.validate(c.num_speakers, c.scoring.spkcache_sil_frames_per_spk, c.encoder.pos_emb_max_len);
}

DiarizationResult Diarizer::diarize(const float* samples, size_t n, int sample_rate, DiarizationMode mode,
                                    const DiarSegmentationCfg& cfg) const {
    if (samples == nullptr && n > 0) throw std::invalid_argument("samples must not be null");
    const int model_rate = this->sample_rate();
    const int rate = sample_rate == 0 ? model_rate : sample_rate;
    if (sample_rate < 0 || !audio::supported_input_sample_rate(rate))
        throw std::invalid_argument("input sample rate must be between 8000 and 96000 Hz");
    std::vector<float> resampled;
    const float* input = samples;
    size_t count = n;
    if (rate != model_rate && n > 0) {
        resampled = audio::resample_audio(samples, n, rate, model_rate);
        input = resampled.data();
        count = resampled.size();
    }
    DiarizationResult r;
    r.duration_s = double(n) / double(rate);
    r.num_speakers = num_speakers();
    if (mode == DiarizationMode::Offline) {
        long long frames = 0;
        r.frame_probs = model_->diarize_offline(input, count, &frames);
        r.seconds_per_frame = seconds_per_frame();
        r.segments = diar_segments_from_probs(r.frame_probs.data(), frames, r.num_speakers, r.seconds_per_frame, cfg);
        r.frame_probs_start = 0;
        r.frame_count = frames;
        return r;
    }
    DiarizationStream stream(model_, geometry_);
    if (count > 0) stream.push(input, count, model_rate);
    stream.finish();
    r.segments = stream.segments(cfg);
    r.frame_probs = stream.frame_probabilities();
    r.frame_probs_start = stream.frame_probs_start();
    r.frame_count = stream.frame_count();
    r.seconds_per_frame = stream.seconds_per_frame();
    return r;
}

std::unique_ptr<DiarizationStream> Diarizer::streaming_diarize() const {
    return std::make_unique<DiarizationStream>(model_, geometry_);
}

int Diarizer::sample_rate() const {
    return model_->sortformer.config().sample_rate;
}

int Diarizer::num_speakers() const {
    return model_->sortformer.config().num_speakers;
}

double Diarizer::seconds_per_frame() const {
    const SortformerModelConfig& c = model_->sortformer.config();
    return double(c.encoder.subsampling_factor) * double(c.window_stride);
}

BatchMetrics Diarizer::batch_metrics() const {
    return model_->sortformer.batch_metrics();
}

}  // namespace korvel::asr
