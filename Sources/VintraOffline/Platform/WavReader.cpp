#include "Platform/WavReader.h"

#include <QFile>

#include "Platform/AudioFileOpen.h"
#include "Platform/AudioFileRate.h"
#include "Platform/CaptureError.h"
#include "korvel/wav_format.h"

namespace {

[[noreturn]] void invalid() {
    throw CaptureError("capture.invalidAudio");
}

WavReader::Format formatOf(const korvel::audio::WavFormat& f) {
    WavReader::Format format;
    format.channels = f.channels;
    format.sampleRate = f.sample_rate;
    format.bitsPerSample = f.bits_per_sample;
    format.isFloat = f.is_float;
    format.blockAlign = f.block_align;
    format.dataOffset = f.data_offset;
    format.dataBytes = f.data_bytes;
    format.cutShort = f.cut_short;
    return format;
}

korvel::audio::WavFormat wavFormatOf(const WavReader::Format& f) {
    korvel::audio::WavFormat format;
    format.channels = f.channels;
    format.sample_rate = f.sampleRate;
    format.bits_per_sample = f.bitsPerSample;
    format.is_float = f.isFloat;
    format.block_align = f.blockAlign;
    format.data_offset = f.dataOffset;
    format.data_bytes = f.dataBytes;
    return format;
}

}  // namespace

WavReader::Format WavReader::readFormat(const QByteArray& head, uint64_t fileSize) {
    const korvel::audio::WavHead parsed = korvel::audio::parse_wav_head(
        reinterpret_cast<const uint8_t*>(head.constData()), static_cast<size_t>(head.size()), fileSize);
    if (parsed.status != korvel::audio::WavHeadStatus::ok) invalid();
    if (!acceptedAudioFileRate(parsed.format.sample_rate)) invalid();
    return formatOf(parsed.format);
}

WavReader::Audio WavReader::decode(const QByteArray& file) {
    const Format f = readFormat(file, static_cast<uint64_t>(file.size()));
    Audio audio;
    audio.sampleRate = f.sampleRate;
    audio.channels = f.channels;
    audio.mono = decodeFrames(file.constData() + f.dataOffset, f.frames(), f);
    return audio;
}

std::vector<float> WavReader::decodeFrames(const char* data, uint64_t frames, const Format& f) {
    std::vector<float> mono(static_cast<size_t>(frames));
    korvel::audio::wav_frames_to_mono(reinterpret_cast<const uint8_t*>(data), frames, wavFormatOf(f), mono.data());
    return mono;
}

WavReader::Audio WavReader::decodeFile(const QString& path, qint64 maxBytes) {
    UniqueFd descriptor = openAudioFile(path);
    QFile file;
    if (!file.open(descriptor.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw CaptureError("capture.invalidAudio");
    descriptor.release();  // the QFile closes it now
    if (file.size() > maxBytes) throw CaptureError("capture.audioTooLarge");
    // The size is checked again on the bytes read: the file may grow meanwhile, or be a device.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) throw CaptureError("capture.audioTooLarge");
    return decode(bytes);
}
