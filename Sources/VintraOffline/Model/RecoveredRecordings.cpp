#include "Model/RecoveredRecordings.h"

#include <algorithm>

#include "Capture/SegmenterConfig.h"
#include "ZuvuruvUdar/PCMEncoder.h"

double recordingSeconds(qint64 bytes) {
    const qint64 data = std::max<qint64>(0, bytes - static_cast<qint64>(PCMEncoder::kHeaderBytes));
    return static_cast<double>(data / 2) / SegmenterConfig::kSampleRate;
}

std::optional<QUuid> recoveredRecordingOwner(const Library& library, const QString& name) {
    for (const Lecture& lecture : library.lectures)
        if (lecture.recordingFiles.contains(name)) return lecture.id;
    for (const Lecture& lecture : library.lectures) {
        for (const Transcript& record : lecture.records)
            if (record.recordingFile == name) return lecture.id;
    }
    return std::nullopt;
}

void coverRecoveredRecording(Lecture& lecture, const RecoveredRecording& recording) {
    const bool lastFile = lecture.recordingFiles.isEmpty() || lecture.recordingFiles.last() == recording.name ||
                          !lecture.recordingFiles.contains(recording.name);
    if (!lecture.recordingFiles.contains(recording.name)) lecture.recordingFiles.append(recording.name);

    std::optional<double> start;
    double end = lecture.recordedDuration;
    for (const Transcript& record : lecture.records) {
        if (record.recordingFile != recording.name || !record.recordingOffset) continue;
        const double place = record.offset - *record.recordingOffset;
        start = start ? std::min(*start, place) : place;
        end = std::max(end, record.offset + record.duration);
    }
    if (!start && lastFile) start = lecture.recordedDuration;
    if (start) end = std::max(end, *start + recording.seconds);
    lecture.recordedDuration = end;
}
