#pragma once
// Reads a compressed audio file (whatever Qt Multimedia's decoder handles on this machine: FLAC, Ogg
// Vorbis, MP3 with the right plugins, ...) as a stream of mono blocks, for imports that are not WAV.
//
// The decoder runs on a thread of its own with an event loop. Its buffers go into a bounded queue; while
// the queue is full the decoder's thread waits, and the decoder behind it stops decoding, so memory stays
// bounded whatever the file's length. Blocking; the caller's thread (the import thread) takes the blocks.
#include <QString>

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QAudioDecoder;
class QObject;
class QThread;

class DecodedAudioReader {
  public:
    struct Block {
        std::vector<float> mono;  // the channels averaged, at `sampleRate`
        uint32_t sampleRate = 0;
        bool finished = false;  // the file ended; `mono` holds its last samples
    };

    static constexpr double queueSeconds = 20;  // decoded audio held ahead of the reader, at most

    // Starts decoding `path`. `stall`: how long a read waits for the decoder before giving up.
    explicit DecodedAudioReader(const QString& path, std::chrono::milliseconds stall = std::chrono::seconds(30));
    ~DecodedAudioReader();
    DecodedAudioReader(const DecodedAudioReader&) = delete;
    DecodedAudioReader& operator=(const DecodedAudioReader&) = delete;

    // About `seconds` of audio, fewer at the end; every block has one rate (a rate change ends a block).
    // Throws CaptureError("capture.invalidAudio") when the decoder fails or stalls.
    Block next(double seconds);

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;  // lives on thread_: what runs there is queued to it
    QAudioDecoder* decoder_ = nullptr;  // lives on thread_
    std::chrono::milliseconds stall_;
};
