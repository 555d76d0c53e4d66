#include "Model/AudioFileImport.h"

#include "Platform/AudioFileOpen.h"
#include "Platform/CaptureError.h"
#include "korvel/wav_format.h"

namespace {

void appendSegments(std::vector<VoiceSegmenter::Output>&& outputs, std::vector<CapturedSegment>& segments) {
    for (auto& output : outputs) {
        if (auto* segment = std::get_if<CapturedSegment>(&output)) segments.push_back(std::move(*segment));
    }
}

bool looksLikeWav(const QByteArray& head) {
    return head.startsWith("RIFF") || head.startsWith("RF64");
}

}  // namespace

AudioFileImport::AudioFileImport(const QString& path, SegmenterConfig config, VoiceSegmenter::IdSource ids)
    : segmenter_(config, std::move(ids)) {
    // Opened once, and only a regular file: both readers read this descriptor, never the path again.
    UniqueFd descriptor = openAudioFile(path);
    if (!file_.open(descriptor.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw CaptureError("capture.invalidAudio");
    descriptor.release();  // the QFile closes it now
    const QByteArray head = file_.read(static_cast<qint64>(korvel::audio::wav_head_limit));
    if (!looksLikeWav(head)) {
        decoded_ = std::make_unique<DecodedAudioReader>(file_.handle());
        file_.close();
        return;
    }
    format_ = WavReader::readFormat(head, static_cast<uint64_t>(file_.size()));
    if (format_.frames() == 0 || !file_.seek(static_cast<qint64>(format_.dataOffset)))
        throw CaptureError("capture.invalidAudio");
    framesLeft_ = format_.frames();
    streamRate_ = format_.sampleRate;
    stream_ = std::make_unique<SincResampler::Stream>(resampler_, format_.sampleRate,
                                                      static_cast<uint32_t>(SegmenterConfig::kSampleRate));
}

std::vector<float> AudioFileImport::nextWav() {
    std::vector<float> out;
    const uint64_t frames = std::min<uint64_t>(framesLeft_, static_cast<uint64_t>(blockSeconds * format_.sampleRate));
    if (frames > 0) {
        const qint64 bytes = static_cast<qint64>(frames * format_.blockAlign);
        const QByteArray data = file_.read(bytes);
        if (data.size() != bytes) throw CaptureError("capture.invalidAudio");
        framesLeft_ -= frames;
        const std::vector<float> mono = WavReader::decodeFrames(data.constData(), frames, format_);
        out = stream_->push(mono);
    }
    sourceEnded_ = framesLeft_ == 0;
    endedEarly_ = format_.cutShort;
    return out;
}

std::vector<float> AudioFileImport::nextDecoded() {
    DecodedAudioReader::Block block = decoded_->next(blockSeconds);
    std::vector<float> out;
    if (!block.mono.empty()) {
        // A stream that changes its rate is resampled in runs, each with its own history.
        if (stream_ && block.sampleRate != streamRate_) out = stream_->finish();
        if (!stream_ || block.sampleRate != streamRate_) {
            streamRate_ = block.sampleRate;
            stream_ = std::make_unique<SincResampler::Stream>(resampler_, streamRate_,
                                                              static_cast<uint32_t>(SegmenterConfig::kSampleRate));
        }
        std::vector<float> more = stream_->push(block.mono);
        out.insert(out.end(), more.begin(), more.end());
    }
    if (block.finished && !stream_) throw CaptureError("capture.invalidAudio");  // not a sample decoded
    sourceEnded_ = block.finished;
    endedEarly_ = block.endedEarly;
    return out;
}

AudioFileImport::Block AudioFileImport::next() {
    Block block;
    if (finished_) {
        block.finished = true;
        return block;
    }
    block.audio = decoded_ ? nextDecoded() : nextWav();
    if (sourceEnded_) {
        std::vector<float> tail = stream_->finish();
        block.audio.insert(block.audio.end(), tail.begin(), tail.end());
    }
    appendSegments(segmenter_.push(block.audio), block.segments);
    if (sourceEnded_) {
        appendSegments(segmenter_.finish(), block.segments);
        finished_ = true;
        block.finished = true;
        block.endedEarly = endedEarly_;
    }
    return block;
}
