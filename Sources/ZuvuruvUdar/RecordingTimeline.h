#pragma once
// Positions of transcript records inside their recording files, and the record under a play head.
// A record without a usable stored position is placed by its creation time relative to the earliest
// record of the same file. Non-finite values never reach a conversion: they count as unknown.
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

#include "ZuvuruvUdar/Transcript.h"

struct RecordingTimeline {
    // Seconds from the start of the record's recording file at which its audio begins; never negative.
    static double offset(const Transcript& record, const QList<Transcript>& records);

    // The record of `recordingFile` playing at `time` seconds into it: the one with the latest start not
    // after `time` (the later in the list on equal starts), if `time` lies within its duration (at least
    // one second, end inclusive).
    static std::optional<QUuid> recordID(double time, const QString& recordingFile,
                                         const QList<Transcript>& records);
};
