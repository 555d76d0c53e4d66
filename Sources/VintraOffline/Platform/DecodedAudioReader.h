#pragma once
// Reads a compressed audio file (whatever Qt Multimedia's decoder handles on this machine: FLAC, Ogg
// Vorbis, MP3 with the right plugins, ...) as a stream of mono blocks, for imports that are not WAV.
//
// The decoder runs on a thread of its own with an event loop. Its buffers go into a bounded queue; while
// the queue is full the decoder's thread waits, and the decoder behind it stops decoding, so memory stays
// bounded whatever the file's length. Blocking; the caller's thread (the import thread) takes the blocks.
//
// The decoder reads an open descriptor of a regular file (through its /proc/self/fd name), never a path
// of the caller's: so a FIFO put in the file's place cannot hold it in open(), a relative path means the
// working folder, and a file renamed or replaced meanwhile is still the file that was chosen.
#include <QString>

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ZuvuruvUdar/FileSystemCalls.h"

class QAudioDecoder;
class QObject;
class QThread;

class DecodedAudioReader {
  public:
    struct Block {
        std::vector<float> mono;  // the channels averaged, at `sampleRate`
        uint32_t sampleRate = 0;
        bool finished = false;  // the file ended; `mono` holds its last samples
        // With `finished`: the audio stopped short of the length the file states (a file cut short), or
        // the decoder failed after giving some of it (a damaged file). What came before is all there.
        bool endedEarly = false;
    };

    static constexpr double queueSeconds = 20;  // decoded audio held ahead of the reader, at most

    // Starts decoding the regular file open at `descriptor` (the reader keeps a duplicate of its own).
    // `stall`: how long a read waits for the decoder before giving up.
    explicit DecodedAudioReader(int descriptor, std::chrono::milliseconds stall = std::chrono::seconds(30));
    // Opens `path` as openAudioFile does (refusing what is not a regular file) and starts decoding it.
    explicit DecodedAudioReader(const QString& path, std::chrono::milliseconds stall = std::chrono::seconds(30));
    ~DecodedAudioReader();
    DecodedAudioReader(const DecodedAudioReader&) = delete;
    DecodedAudioReader& operator=(const DecodedAudioReader&) = delete;

    // About `seconds` of audio, fewer at the end; every block has one rate (a rate change ends a block).
    // Throws CaptureError("capture.invalidAudio") when the decoder fails before giving any audio, gives a
    // rate that Platform/AudioFileRate.h refuses or a sample format it cannot read, or stalls; audio
    // decoded before such a failure is given first.
    Block next(double seconds);

  private:
    struct Shared;
    UniqueFd file_;  // open while the decoder may read it
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;  // lives on thread_: what runs there is queued to it
    QAudioDecoder* decoder_ = nullptr;  // lives on thread_
    std::chrono::milliseconds stall_;
};
