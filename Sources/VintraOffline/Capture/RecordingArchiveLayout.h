#pragma once

#include <QString>
#include <cstdint>

// Where and how the recording archive keeps its files under "Recordings":
//   ".archive.lock"                 held (flock, exclusive) for a whole capture and for every merge
//   "<name>"                        the playable WAV files that the library names
//   ".parts/<name>/NNNNNN.pcm"      raw PCM16LE 16 kHz pieces of a recording not merged yet
//   ".parts/<name>/merge.json"      the merge journal
struct RecordingArchiveLayout {
    QString directory;                          // the "Recordings" folder
    uint64_t pieceBytes = 1'920'000;            // a new piece every 60 s
    uint64_t syncBytes = 64'000;                // fdatasync every 2 s of audio
    uint64_t maxFileDataBytes = 4294967258ull;  // the largest even data size a WAV header can state
    size_t bufferSamples = 16000 * 30;          // 30 s of audio between the audio and the writer thread

    QString lockPath() const { return directory + QStringLiteral("/.archive.lock"); }
    QString partsRoot() const { return directory + QStringLiteral("/.parts"); }
    QString partsDirectory(const QString& name) const { return partsRoot() + QLatin1Char('/') + name; }
    QString journalPath(const QString& name) const {
        return partsDirectory(name) + QStringLiteral("/merge.json");
    }
    QString piecePath(const QString& name, int index) const {
        return partsDirectory(name) + QStringLiteral("/%1.pcm").arg(index, 6, 10, QLatin1Char('0'));
    }
    QString filePath(const QString& name) const { return directory + QLatin1Char('/') + name; }
};
