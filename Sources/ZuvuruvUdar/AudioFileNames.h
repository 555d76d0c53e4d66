#pragma once

#include <QString>

// The names of audio files that the library refers to. They come from library.json, so they are checked
// as plain file names before any path is built from them: a name that fails counts as a missing file,
// and a crafted library can never reach outside the "Segments" and "Recordings" folders.
struct AudioFileNames {
    // A segment file name: an upper-case UUID and ".wav" (matches ^[0-9A-F-]{36}\.wav$).
    static bool isSegmentName(const QString& name);

    // A recording file name: a plain name of at most 255 UTF-8 bytes, without "/" or NUL, not "." or ".."
    // and not starting with ".".
    static bool isRecordingName(const QString& name);

    // The segment file name of an utterance id: "<UUID>.wav" in canonical upper-case form.
    static QString segmentName(const class QUuid& id);

    // The name of a new recording file: "<fresh UUID>.wav", in the same canonical form.
    static QString freshRecordingName();
};
