#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>
#include <span>

// The segment files that wait for recognition: "Segments/<UUID>.wav" in the data directory, mono 16-bit
// 16 kHz WAV, owner-only and replaced atomically. Names come back from library.json, so only names of the
// segment form are accepted; any other name counts as a missing file. Not thread-safe: the storage
// executor (BackgroundStorage) makes every call.
class SegmentStore {
  public:
    explicit SegmentStore(QString dataDirectory);

    // Writes the segment of an utterance and returns its file name. Throws CaptureError
    // ("capture.storageUnavailable", "capture.segmentWriteFailed").
    QString writeSegment(const QUuid& id, std::span<const float> samples);

    // The bytes of a segment file, or none when the name is not a segment name, the file is missing, is
    // not a regular file or is larger than maxBytes.
    std::optional<QByteArray> readSegment(const QString& name, qint64 maxBytes) const;

    // The bytes a segment of these samples has in its file, or none when they are too many to encode.
    static std::optional<QByteArray> encode(std::span<const float> samples);

    // Removes a segment file; a missing file or a name of another form is not an error.
    void deleteSegment(const QString& name);

    // The path of a segment named in the library, or the empty text for a name of another form.
    QString pathOf(const QString& name) const;

  private:
    QString directory_;  // "<data directory>/Segments"
};
