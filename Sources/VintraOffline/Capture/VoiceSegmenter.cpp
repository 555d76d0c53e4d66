#include "Capture/VoiceSegmenter.h"

#include <cmath>

#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

double rms(std::span<const float> frame) {
    if (frame.empty()) return 0;
    double sum = 0;
    for (float s : frame) {
        const double v = std::isfinite(s) ? s : 0.0;
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(frame.size()));
}

}  // namespace

VoiceSegmenter::VoiceSegmenter(SegmenterConfig config, IdSource ids)
    : config_(config), ids_(ids ? std::move(ids) : IdSource([] { return QUuid::createUuid(); })) {
    partial_.reserve(static_cast<size_t>(config_.frameSamples));
}

std::vector<VoiceSegmenter::Output> VoiceSegmenter::push(std::span<const float> samples) {
    std::vector<Output> out;
    const size_t frame = static_cast<size_t>(config_.frameSamples);
    size_t i = 0;
    if (!partial_.empty()) {
        const size_t take = std::min(frame - partial_.size(), samples.size());
        partial_.insert(partial_.end(), samples.begin(), samples.begin() + static_cast<ptrdiff_t>(take));
        i = take;
        if (partial_.size() == frame) {
            processFrame(partial_, out);
            partial_.clear();
        }
    }
    for (; i + frame <= samples.size(); i += frame) processFrame(samples.subspan(i, frame), out);
    partial_.insert(partial_.end(), samples.begin() + static_cast<ptrdiff_t>(i), samples.end());
    return out;
}

std::vector<VoiceSegmenter::Output> VoiceSegmenter::finish() {
    std::vector<Output> out;
    if (open_) {
        utterance_.insert(utterance_.end(), partial_.begin(), partial_.end());
        close(out);
    }
    consumed_ += partial_.size();
    partial_.clear();
    return out;
}

std::vector<CapturedSegment> VoiceSegmenter::segmentAll(std::span<const float> samples,
                                                        SegmenterConfig config, IdSource ids) {
    VoiceSegmenter segmenter(config, std::move(ids));
    std::vector<Output> all = segmenter.push(samples);
    std::vector<Output> tail = segmenter.finish();
    all.insert(all.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
    std::vector<CapturedSegment> segments;
    for (Output& o : all)
        if (auto* s = std::get_if<CapturedSegment>(&o)) segments.push_back(std::move(*s));
    return segments;
}

void VoiceSegmenter::processFrame(std::span<const float> frame, std::vector<Output>& out) {
    const bool voiced = rms(frame) >= config_.silenceThreshold;
    const uint64_t frameStart = consumed_;
    consumed_ += frame.size();

    if (!open_) {
        if (voiced) {
            utteranceStart_ = frameStart - preRoll_.size();
            utterance_.assign(preRoll_.begin(), preRoll_.end());
            preRoll_.clear();
            begin(out);
        } else {
            preRoll_.insert(preRoll_.end(), frame.begin(), frame.end());
            while (preRoll_.size() > static_cast<size_t>(config_.preRollSamples)) preRoll_.pop_front();
            return;
        }
    }

    utterance_.insert(utterance_.end(), frame.begin(), frame.end());
    if (voiced) {
        voicedSamples_ += static_cast<int>(frame.size());
        unvoicedRun_ = 0;
    } else {
        unvoicedRun_ += static_cast<int>(frame.size());
    }
    emitAudio(out, false);

    if (unvoicedRun_ >= config_.hangoverSamples) {
        close(out);
    } else if (utterance_.size() >= static_cast<size_t>(config_.maxUtteranceSamples)) {
        close(out);
        // Speech that runs past the cut goes on in a new utterance at once; its audio is already in the
        // segment just closed, so there is no pre-roll.
        if (voiced) {
            utteranceStart_ = consumed_;
            utterance_.clear();
            begin(out);
        }
    }
}

void VoiceSegmenter::begin(std::vector<Output>& out) {
    open_ = true;
    id_ = ids_();
    sentSamples_ = 0;
    voicedSamples_ = 0;
    unvoicedRun_ = 0;
    out.emplace_back(LiveAudioEvent::began(id_));
}

void VoiceSegmenter::emitAudio(std::vector<Output>& out, bool all) {
    const size_t chunk = static_cast<size_t>(config_.audioChunkSamples);
    while (utterance_.size() - sentSamples_ >= chunk) {
        out.emplace_back(LiveAudioEvent::audio(
            id_, PCMEncoder::pcm16(std::span<const float>(utterance_).subspan(sentSamples_, chunk))));
        sentSamples_ += chunk;
    }
    if (all && utterance_.size() > sentSamples_) {
        out.emplace_back(LiveAudioEvent::audio(
            id_, PCMEncoder::pcm16(std::span<const float>(utterance_).subspan(sentSamples_))));
        sentSamples_ = utterance_.size();
    }
}

void VoiceSegmenter::close(std::vector<Output>& out) {
    emitAudio(out, true);
    const bool keep = voicedSamples_ >= config_.minVoicedSamples;
    out.emplace_back(LiveAudioEvent::ended(id_, keep));
    if (keep) {
        CapturedSegment segment;
        segment.id = id_;
        segment.offset = static_cast<double>(utteranceStart_) / SegmenterConfig::kSampleRate;
        segment.duration = static_cast<double>(utterance_.size()) / SegmenterConfig::kSampleRate;
        segment.samples = std::move(utterance_);
        out.emplace_back(std::move(segment));
    }
    utterance_.clear();
    open_ = false;
}
