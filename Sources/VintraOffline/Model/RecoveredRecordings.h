#pragma once

#include <QString>
#include <QUuid>

#include <optional>

#include "ZuvuruvUdar/Library.h"

// A recording that the start-up recovery made playable from the pieces a killed capture or import left,
// with the length of its audio.
struct RecoveredRecording {
    QString name;
    double seconds = 0;
};

// The length of a finished recording file of `bytes` bytes (44-byte header, 16 kHz mono PCM16).
double recordingSeconds(qint64 bytes);

// The lecture a recovered recording belongs to: the one that names it among its files, else the one with
// records in it (an import names its file only when it ends); nothing when no lecture knows it.
std::optional<QUuid> recoveredRecordingOwner(const Library& library, const QString& name);

// Puts a recovered recording on its lecture's time line. The capture that wrote it never reached its stop,
// which adds a capture's length to the recorded duration, so the next capture would begin inside it. The
// duration is extended to the recording's end (and to the end of every record in it), found from its
// records' places: a length that some stop did add is not added twice. Without records the recording is
// taken to start at the duration when it is the lecture's last file, the capture that a crash ends; an
// earlier file without records has no known place and leaves the duration alone. The file is named among
// the lecture's files.
void coverRecoveredRecording(Lecture& lecture, const RecoveredRecording& recording);
