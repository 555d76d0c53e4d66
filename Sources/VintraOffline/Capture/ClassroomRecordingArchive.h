#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "Capture/RecordingArchiveLayout.h"

class ClassroomRecordingWriter;

// The recordings of the lectures in the "Recordings" folder of the data directory, written crash-safe:
// a capture writes raw pieces, and a journaled merge turns them into one WAV file, so that a crash at any
// moment leaves either the pieces (merged again later) or the finished file.
//
// Merge of a recording, under the archive lock:
//   1. cut an odd tail byte off the last piece;
//   2. journal "copying"; write a ".tmp" file with the 44-byte header and the pieces; fsync;
//   3. journal "committed"; rename it onto the target;
//   4. delete the pieces, then the journal.
// Recovery: a "committed" journal whose target has the expected size only needs the pieces deleted;
// anything else is merged again. Stray ".tmp" files are removed.
class ClassroomRecordingArchive {
  public:
    explicit ClassroomRecordingArchive(RecordingArchiveLayout layout);
    // The archive in "<dataDirectory>/Recordings" with the standard layout.
    static ClassroomRecordingArchive inDataDirectory(const QString& dataDirectory);

    // Takes the archive lock (refused at once when another capture or instance holds it) and starts the
    // recording of a new capture in a new file "<UUID>.wav". Throws CaptureError
    // ("capture.recordingArchiveBusy", "capture.storageUnavailable").
    std::unique_ptr<ClassroomRecordingWriter> beginRecording();

    // Finishes what earlier runs left behind, under the lock: merges or completes every pending
    // recording and removes stray temporary files. Returns the names of the files it made playable.
    // Throws CaptureError. Runs on the storage executor. `made`, when given, receives each name as its
    // file becomes playable, so a caller learns of them also when a later one fails.
    QStringList recoverLeftovers(QStringList* made = nullptr);

    // The path of a recording named in the library, or the empty text when the name is not a plain file
    // name (such a name counts as a missing file).
    QString pathOf(const QString& name) const;

    const RecordingArchiveLayout& layout() const { return layout_; }

  private:
    RecordingArchiveLayout layout_;
};
