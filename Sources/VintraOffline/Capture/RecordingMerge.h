#pragma once

#include <QString>

#include "Capture/RecordingArchiveLayout.h"

// The journaled merge of a recording's pieces into its WAV file, and its recovery after a crash. The
// caller holds the archive lock.
struct RecordingMerge {
    // Merges the pieces of `name` into "<directory>/<name>". Throws CaptureError("capture.recordingFailed");
    // the pieces stay then, so the merge can be done again.
    static void merge(const RecordingArchiveLayout& layout, const QString& name);

    // Completes or redoes the merge of `name` as its journal says. Returns true when the file is playable.
    static bool recover(const RecordingArchiveLayout& layout, const QString& name);

    // Removes the temporary files that an interrupted merge left in the directory.
    static void removeStrayTemporaries(const RecordingArchiveLayout& layout);
};
