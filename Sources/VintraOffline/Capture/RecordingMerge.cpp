#include "Capture/RecordingMerge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <QFile>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/FileSystemCalls.h"
#include "ZuvuruvUdar/PCMEncoder.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

constexpr qint64 kJournalLimit = 1 << 20;
constexpr uint32_t kSampleRate = 16000;

[[noreturn]] void fail() {
    throw CaptureError("capture.recordingFailed");
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

struct Journal {
    QString target;
    QStringList parts;
    uint64_t expectedBytes = 0;
    QString state;
};

void writeJournal(const RecordingArchiveLayout& layout, const Journal& j) {
    nlohmann::json parts = nlohmann::json::array();
    for (const QString& p : j.parts) parts.push_back(p.toStdString());
    const nlohmann::json doc = {{"target", j.target.toStdString()},
                                {"parts", parts},
                                {"expectedBytes", j.expectedBytes},
                                {"state", j.state.toStdString()}};
    try {
        PrivateCommerceFiles::atomic(QByteArray::fromStdString(doc.dump()), layout.journalPath(j.target));
    } catch (const std::exception&) {
        fail();
    }
}

std::optional<Journal> readJournal(const RecordingArchiveLayout& layout, const QString& name) {
    try {
        const QByteArray bytes = PrivateCommerceFiles::read(layout.journalPath(name), kJournalLimit);
        const nlohmann::json doc = nlohmann::json::parse(bytes.toStdString());
        Journal j;
        j.target = QString::fromStdString(doc.at("target").get<std::string>());
        for (const auto& p : doc.at("parts")) j.parts << QString::fromStdString(p.get<std::string>());
        j.expectedBytes = doc.at("expectedBytes").get<uint64_t>();
        j.state = QString::fromStdString(doc.at("state").get<std::string>());
        if (j.target != name) return std::nullopt;
        return j;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The piece files of a recording, in order. Only names of the form NNNNNN.pcm count.
QStringList pieceNames(const RecordingArchiveLayout& layout, const QString& name) {
    QDir dir(layout.partsDirectory(name));
    QStringList pieces;
    for (const QString& entry :
         dir.entryList({QStringLiteral("*.pcm")}, QDir::Files | QDir::System, QDir::Name)) {
        bool digits = entry.size() == 10;
        for (qsizetype i = 0; digits && i < 6; ++i)
            digits = entry.at(i).isDigit() && entry.at(i).unicode() < 128;
        if (digits) pieces << entry;
    }
    return pieces;
}

// The size of a regular file; nothing for a link, another kind of file or a missing one.
std::optional<uint64_t> regularFileSize(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

uint64_t pieceSize(const QString& path) {
    const std::optional<uint64_t> size = regularFileSize(path);
    if (!size) fail();
    return *size;
}

// The bytes of a piece that hold whole samples. Every piece was written in whole samples, so an odd size is
// damage (a torn last write, or a change from outside): its half sample goes, and later samples keep their
// place instead of shifting by a byte.
uint64_t wholeSampleBytes(uint64_t size) {
    return size - size % 2;
}

void writeBytes(int fd, const QByteArray& bytes, const QString& path) {
    try {
        writeAllBytes(fd, bytes, path, FileSystemCalls::system());
    } catch (const std::system_error&) {
        fail();
    }
}

// Appends the first `bytes` bytes of a piece; a piece that turns out shorter fails the merge.
void appendPiece(int out, const QString& path, uint64_t bytes, const QString& outPath) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail();
    const UniqueFd in(fd, FileSystemCalls::system());
    std::vector<char> buffer(1 << 20);
    while (bytes > 0) {
        const ssize_t n = ::read(in.get(), buffer.data(), std::min<uint64_t>(buffer.size(), bytes));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail();
        writeBytes(out, QByteArray::fromRawData(buffer.data(), static_cast<qsizetype>(n)), outPath);
        bytes -= static_cast<uint64_t>(n);
    }
}

struct Piece {
    QString path;
    uint64_t bytes = 0;  // whole samples only
};

// Writes header + pieces into a fresh temporary file beside the target and syncs it; returns its path.
QString copyToTemporary(const RecordingArchiveLayout& layout, const QString& name, const std::vector<Piece>& pieces,
                        uint64_t dataBytes) {
    const QString temporary = temporaryPathBeside(layout.filePath(name));
    const int fd =
        ::open(native(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail();
    UniqueFd file(fd, FileSystemCalls::system());
    try {
        writeBytes(file.get(), PCMEncoder::wavHeader(dataBytes, kSampleRate), temporary);
        for (const Piece& piece : pieces) appendPiece(file.get(), piece.path, piece.bytes, temporary);
        if (::fsync(file.get()) != 0) fail();
        if (file.reset() != 0) fail();
    } catch (...) {
        file.reset();
        ::unlink(native(temporary).constData());
        throw;
    }
    return temporary;
}

void removeParts(const RecordingArchiveLayout& layout, const QString& name, const QStringList& pieces) {
    const QString dir = layout.partsDirectory(name);
    for (const QString& piece : pieces) ::unlink(native(dir + QLatin1Char('/') + piece).constData());
    ::unlink(native(layout.journalPath(name)).constData());
    ::rmdir(native(dir).constData());
    syncDirectory(layout.partsRoot());
}

bool isRegularFile(const QString& path) {
    return regularFileSize(path).has_value();
}

bool isPlayable(const RecordingArchiveLayout& layout, const QString& name, uint64_t expectedBytes) {
    return regularFileSize(layout.filePath(name)) == expectedBytes;
}

}  // namespace

void RecordingMerge::merge(const RecordingArchiveLayout& layout, const QString& name) {
    if (!AudioFileNames::isRecordingName(name)) fail();
    const QStringList names = pieceNames(layout, name);
    std::vector<Piece> pieces;
    uint64_t total = 0;
    for (const QString& piece : names) {
        const QString path = layout.partsDirectory(name) + QLatin1Char('/') + piece;
        pieces.push_back({path, wholeSampleBytes(pieceSize(path))});
        total += pieces.back().bytes;
    }
    if (total > layout.maxFileDataBytes || !PCMEncoder::fitsWav(total / 2, kSampleRate)) fail();

    Journal journal{name, names, PCMEncoder::kHeaderBytes + total, QStringLiteral("copying")};
    writeJournal(layout, journal);
    const QString temporary = copyToTemporary(layout, name, pieces, total);
    journal.state = QStringLiteral("committed");
    try {
        writeJournal(layout, journal);
    } catch (...) {
        ::unlink(native(temporary).constData());
        throw;
    }
    if (::rename(native(temporary).constData(), native(layout.filePath(name)).constData()) != 0) {
        ::unlink(native(temporary).constData());
        fail();
    }
    syncDirectory(layout.directory);
    removeParts(layout, name, names);
}

bool RecordingMerge::recover(const RecordingArchiveLayout& layout, const QString& name) {
    if (!AudioFileNames::isRecordingName(name)) return false;
    const std::optional<Journal> journal = readJournal(layout, name);
    if (journal && journal->state == QLatin1String("committed") &&
        isPlayable(layout, name, journal->expectedBytes)) {
        removeParts(layout, name, pieceNames(layout, name));
        return true;
    }
    // A folder emptied by a finished clean-up (the journal goes last) belongs to a file already in place.
    if (!journal && pieceNames(layout, name).isEmpty() && isRegularFile(layout.filePath(name))) {
        removeParts(layout, name, {});
        return true;
    }
    merge(layout, name);
    return true;
}

void RecordingMerge::removeStrayTemporaries(const RecordingArchiveLayout& layout) {
    QDir dir(layout.directory);
    const QStringList entries =
        dir.entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) ::unlink(native(dir.filePath(entry)).constData());
}
