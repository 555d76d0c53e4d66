#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "Capture/ArchiveLock.h"
#include "Capture/RecordingArchiveLayout.h"

// The recording of one capture. The audio thread appends samples to a bounded buffer; one writer thread
// turns them into raw PCM16 pieces under ".parts/<name>/" and syncs them, so a crash loses at most the
// last two seconds. finish() merges the pieces into playable WAV files.
//
// The writer holds the archive lock from creation until finish() or destruction, so no other instance can
// touch the archive meanwhile. A recording that would pass the 32-bit WAV limit goes on in a new file;
// names() lists every file of the capture in order.
class ClassroomRecordingWriter {
  public:
    ~ClassroomRecordingWriter();
    ClassroomRecordingWriter(const ClassroomRecordingWriter&) = delete;
    ClassroomRecordingWriter& operator=(const ClassroomRecordingWriter&) = delete;

    // Audio thread. Never waits for the disk. When the buffer is full the samples are counted and written
    // as silence once the writer catches up, so the recording keeps the capture's time line; returns false
    // then, and after a write failure.
    bool append(std::span<const float> samples);

    // Imports. Waits while the buffer is full instead of counting silence, so nothing of the file is lost;
    // returns false only after a write failure.
    bool appendWhenRoom(std::span<const float> samples);

    // The interface key of the problem that made append() return false.
    QString problemKey() const;

    // The file and position that hold a moment of the capture (seconds from its start).
    struct Location {
        QString name;
        double offset = 0;
    };
    Location locate(double captureSeconds);

    // The file names so far, in order (the first is known from the start).
    QStringList names() const;

    // Writes what is buffered, closes the pieces, merges every file of the capture and releases the lock.
    // Runs on the storage executor. Returns the names of the playable files. Throws CaptureError when a
    // merge fails; the pieces then stay for recovery.
    QStringList finish();

  private:
    friend class ClassroomRecordingArchive;
    ClassroomRecordingWriter(RecordingArchiveLayout layout, ArchiveLock lock, QString firstName);

    void writerLoop();
    void writeBytes(const char* data, size_t size);
    void writeZeros(uint64_t bytes);
    void openPiece();
    void closePiece();
    void rollFile();
    QString nameAt(size_t index);
    void stopThread();

    RecordingArchiveLayout layout_;
    ArchiveLock lock_;

    mutable std::mutex namesMutex_;
    QStringList names_;

    std::mutex bufferMutex_;
    std::condition_variable bufferReady_;
    std::condition_variable roomReady_;  // the writer took the buffer
    std::vector<int16_t> buffer_;
    uint64_t droppedSamples_ = 0;
    bool closing_ = false;
    std::atomic<bool> overflowed_{false};
    std::atomic<bool> failed_{false};

    // Writer-thread state.
    std::thread thread_;
    size_t fileIndex_ = 0;
    uint64_t fileBytes_ = 0;
    int pieceIndex_ = 0;
    int pieceFd_ = -1;
    uint64_t pieceBytes_ = 0;
    uint64_t unsyncedBytes_ = 0;
    bool finished_ = false;
};
