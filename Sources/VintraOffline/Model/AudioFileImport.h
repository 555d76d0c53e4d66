#pragma once

#include <QFile>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "Capture/SincResampler.h"
#include "Capture/VoiceSegmenter.h"
#include "Platform/DecodedAudioReader.h"
#include "Platform/WavReader.h"

// One imported audio file read as a stream: blocks of about ten seconds, converted to 16 kHz mono and cut
// into segments as they come, so memory stays bounded whatever the file's length. WAV files are read
// directly; any other file goes through the platform's decoder. A file that ends before the length its
// header (or its decoder) states is read as far as it goes, and its last block says so. Blocking; it runs
// on the import thread, one block per call.
class AudioFileImport {
  public:
    struct Block {
        std::vector<float> audio;  // 16 kHz mono, for the recording
        std::vector<CapturedSegment> segments;
        bool finished = false;
        bool endedEarly = false;  // with `finished`: the file ended before its stated length
    };

    static constexpr double blockSeconds = 10;

    // Opens the file (a regular file only) and reads a WAV file's format, or starts decoding another
    // file. Throws CaptureError("capture.invalidAudio").
    AudioFileImport(const QString& path, SegmenterConfig config, VoiceSegmenter::IdSource ids = {});

    // The next block; `finished` on the last. Throws CaptureError("capture.invalidAudio") when the file
    // cannot be read on.
    Block next();

  private:
    std::vector<float> nextWav();
    std::vector<float> nextDecoded();

    QFile file_;
    WavReader::Format format_;
    uint64_t framesLeft_ = 0;
    std::unique_ptr<DecodedAudioReader> decoded_;  // a file that is not WAV
    bool sourceEnded_ = false;
    bool endedEarly_ = false;
    SincResampler resampler_;
    uint32_t streamRate_ = 0;
    std::unique_ptr<SincResampler::Stream> stream_;
    VoiceSegmenter segmenter_;
    bool finished_ = false;
};
