#include "Capture/ClassroomRecordingWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

#include "Capture/PrivateDirectory.h"
#include "Capture/RecordingMerge.h"
#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

constexpr double kBytesPerSecond = 32000.0;

}  // namespace

ClassroomRecordingWriter::ClassroomRecordingWriter(RecordingArchiveLayout layout, ArchiveLock lock,
                                                   QString firstName)
    : layout_(std::move(layout)), lock_(std::move(lock)) {
    names_ << firstName;
    buffer_.reserve(layout_.bufferSamples);
    ensurePrivateDirectory(layout_.partsDirectory(firstName));
    thread_ = std::thread([this] { writerLoop(); });
}

ClassroomRecordingWriter::~ClassroomRecordingWriter() {
    // Without finish() the pieces stay as they are, synced, for recovery.
    stopThread();
}

bool ClassroomRecordingWriter::append(std::span<const float> samples) {
    if (failed_.load(std::memory_order_relaxed)) return false;
    bool fits;
    {
        std::lock_guard lock(bufferMutex_);
        fits = droppedSamples_ == 0 && buffer_.size() + samples.size() <= layout_.bufferSamples;
        if (fits) {
            for (float s : samples) buffer_.push_back(PCMEncoder::sample(s));
        } else {
            droppedSamples_ += samples.size();
        }
    }
    bufferReady_.notify_one();
    if (!fits) overflowed_.store(true, std::memory_order_relaxed);
    return fits;
}

bool ClassroomRecordingWriter::appendWhenRoom(std::span<const float> samples) {
    // Pieces of at most half the buffer, so one always fits once the writer has taken what is there.
    const size_t step = std::max<size_t>(1, layout_.bufferSamples / 2);
    while (!samples.empty()) {
        const std::span<const float> piece = samples.first(std::min(step, samples.size()));
        {
            std::unique_lock lock(bufferMutex_);
            roomReady_.wait(lock, [&] {
                return failed_.load() || (droppedSamples_ == 0 && buffer_.size() + piece.size() <= layout_.bufferSamples);
            });
            if (failed_.load()) return false;
            for (float s : piece) buffer_.push_back(PCMEncoder::sample(s));
        }
        bufferReady_.notify_one();
        samples = samples.subspan(piece.size());
    }
    return !failed_.load();
}

QString ClassroomRecordingWriter::problemKey() const {
    return failed_.load() ? QStringLiteral("capture.recordingFailed")
                          : QStringLiteral("capture.recordingOverflow");
}

QString ClassroomRecordingWriter::nameAt(size_t index) {
    std::lock_guard lock(namesMutex_);
    while (static_cast<size_t>(names_.size()) <= index) names_ << AudioFileNames::freshRecordingName();
    return names_.at(static_cast<qsizetype>(index));
}

ClassroomRecordingWriter::Location ClassroomRecordingWriter::locate(double captureSeconds) {
    const double seconds = std::max(0.0, captureSeconds);
    const double fileSeconds = static_cast<double>(layout_.maxFileDataBytes) / kBytesPerSecond;
    const auto index = static_cast<size_t>(seconds / fileSeconds);
    return {nameAt(index), seconds - static_cast<double>(index) * fileSeconds};
}

QStringList ClassroomRecordingWriter::names() const {
    std::lock_guard lock(namesMutex_);
    return names_;
}

void ClassroomRecordingWriter::writerLoop() {
    std::vector<int16_t> local;
    local.reserve(layout_.bufferSamples);
    for (;;) {
        uint64_t dropped = 0;
        bool closing = false;
        {
            std::unique_lock lock(bufferMutex_);
            bufferReady_.wait(lock, [this] { return !buffer_.empty() || droppedSamples_ > 0 || closing_; });
            local.swap(buffer_);
            dropped = std::exchange(droppedSamples_, 0);
            closing = closing_;
        }
        roomReady_.notify_all();
        if (!failed_.load()) {
            try {
                writeBytes(reinterpret_cast<const char*>(local.data()), local.size() * sizeof(int16_t));
                writeZeros(dropped * sizeof(int16_t));
            } catch (const CaptureError&) {
                failed_.store(true);
            }
        }
        local.clear();
        if (closing) {
            std::lock_guard lock(bufferMutex_);
            if (buffer_.empty() && droppedSamples_ == 0) break;
        }
    }
    try {
        closePiece();
    } catch (const CaptureError&) {
        failed_.store(true);
    }
}

void ClassroomRecordingWriter::writeZeros(uint64_t bytes) {
    static const std::vector<char> zeros(64 * 1024, 0);
    while (bytes > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, zeros.size()));
        writeBytes(zeros.data(), n);
        bytes -= n;
    }
}

void ClassroomRecordingWriter::writeBytes(const char* data, size_t size) {
    while (size > 0) {
        if (fileBytes_ >= layout_.maxFileDataBytes) rollFile();
        if (pieceFd_ < 0 || pieceBytes_ >= layout_.pieceBytes) openPiece();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(
            {size, layout_.pieceBytes - pieceBytes_, layout_.maxFileDataBytes - fileBytes_}));
        const ssize_t written = ::write(pieceFd_, data, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw CaptureError("capture.recordingFailed");
        data += written;
        size -= static_cast<size_t>(written);
        pieceBytes_ += static_cast<uint64_t>(written);
        fileBytes_ += static_cast<uint64_t>(written);
        unsyncedBytes_ += static_cast<uint64_t>(written);
        if (unsyncedBytes_ >= layout_.syncBytes) {
            if (::fdatasync(pieceFd_) != 0) throw CaptureError("capture.recordingFailed");
            unsyncedBytes_ = 0;
        }
    }
}

void ClassroomRecordingWriter::openPiece() {
    closePiece();
    const QString path = layout_.piecePath(nameAt(fileIndex_), pieceIndex_++);
    pieceFd_ = ::open(QFile::encodeName(path).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (pieceFd_ < 0) throw CaptureError("capture.recordingFailed");
    pieceBytes_ = 0;
}

void ClassroomRecordingWriter::closePiece() {
    if (pieceFd_ < 0) return;
    const int fd = std::exchange(pieceFd_, -1);
    const bool synced = ::fdatasync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    unsyncedBytes_ = 0;
    if (!synced || !closed) throw CaptureError("capture.recordingFailed");
}

void ClassroomRecordingWriter::rollFile() {
    closePiece();
    ++fileIndex_;
    fileBytes_ = 0;
    pieceIndex_ = 0;
    ensurePrivateDirectory(layout_.partsDirectory(nameAt(fileIndex_)));
}

void ClassroomRecordingWriter::stopThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(bufferMutex_);
        closing_ = true;
    }
    bufferReady_.notify_one();
    thread_.join();
}

QStringList ClassroomRecordingWriter::finish() {
    if (finished_) return names();
    stopThread();
    finished_ = true;
    // Only files the writer reached have pieces; a name handed out by locate() for a later file has none.
    const QStringList files = names().mid(0, static_cast<qsizetype>(fileIndex_) + 1);
    bool ok = true;
    for (const QString& name : files) {
        try {
            RecordingMerge::merge(layout_, name);
        } catch (const CaptureError&) {
            ok = false;
        }
    }
    lock_.release();
    // A write failure was reported as an Error event during capture; the files hold what was written.
    if (!ok) throw CaptureError("capture.recordingFailed");
    return files;
}
