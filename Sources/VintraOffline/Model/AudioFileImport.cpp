#include "Model/AudioFileImport.h"

#include "Platform/CaptureError.h"

namespace {

constexpr qint64 headBytes = 1 << 20;  // the format chunks are at the start; metadata may come first

void appendSegments(std::vector<VoiceSegmenter::Output>&& outputs, std::vector<CapturedSegment>& segments) {
    for (auto& output : outputs) {
        if (auto* segment = std::get_if<CapturedSegment>(&output)) segments.push_back(std::move(*segment));
    }
}

}  // namespace

AudioFileImport::AudioFileImport(const QString& path, SegmenterConfig config, VoiceSegmenter::IdSource ids)
    : file_(path), segmenter_(config, std::move(ids)) {
    if (!file_.open(QIODevice::ReadOnly)) throw CaptureError("capture.invalidAudio");
    const QByteArray head = file_.read(headBytes);
    format_ = WavReader::readFormat(head, static_cast<uint64_t>(file_.size()));
    if (format_.frames() == 0 || !file_.seek(static_cast<qint64>(format_.dataOffset)))
        throw CaptureError("capture.invalidAudio");
    framesLeft_ = format_.frames();
    stream_ = std::make_unique<SincResampler::Stream>(resampler_, format_.sampleRate,
                                                      static_cast<uint32_t>(SegmenterConfig::kSampleRate));
}

AudioFileImport::Block AudioFileImport::next() {
    Block block;
    if (finished_) {
        block.finished = true;
        return block;
    }
    const uint64_t frames = std::min<uint64_t>(framesLeft_, static_cast<uint64_t>(blockSeconds * format_.sampleRate));
    if (frames > 0) {
        const qint64 bytes = static_cast<qint64>(frames * format_.blockAlign);
        const QByteArray data = file_.read(bytes);
        if (data.size() != bytes) throw CaptureError("capture.invalidAudio");
        framesLeft_ -= frames;
        const std::vector<float> mono = WavReader::decodeFrames(data.constData(), frames, format_);
        block.audio = stream_->push(mono);
    }
    if (framesLeft_ == 0) {
        std::vector<float> tail = stream_->finish();
        block.audio.insert(block.audio.end(), tail.begin(), tail.end());
    }
    appendSegments(segmenter_.push(block.audio), block.segments);
    if (framesLeft_ == 0) {
        appendSegments(segmenter_.finish(), block.segments);
        finished_ = true;
        block.finished = true;
    }
    return block;
}
