#include "ZuvuruvUdar/RecordingTimeline.h"

#include <algorithm>
#include <cmath>

namespace {

std::optional<double> origin(const std::optional<QString>& recordingFile, const QList<Transcript>& records) {
    if (!recordingFile || recordingFile->isEmpty()) return std::nullopt;
    std::optional<double> earliest;
    for (const Transcript& record : records) {
        if (record.recordingFile != recordingFile) continue;  // exact name, no normalisation
        const double created = record.createdAt.unixSeconds();
        if (!std::isfinite(created)) continue;
        if (!earliest || created < *earliest) earliest = created;
    }
    return earliest;
}

double start(const Transcript& record, const std::optional<double>& fileOrigin) {
    if (record.recordingOffset && std::isfinite(*record.recordingOffset))
        return std::max(0.0, *record.recordingOffset);
    if (!fileOrigin) return 0;
    const double difference = record.createdAt.unixSeconds() - *fileOrigin;
    if (!std::isfinite(difference)) return 0;
    return std::max(0.0, difference);
}

}  // namespace

double RecordingTimeline::offset(const Transcript& record, const QList<Transcript>& records) {
    return start(record, origin(record.recordingFile, records));
}

std::optional<QUuid> RecordingTimeline::recordID(double time, const QString& recordingFile,
                                                 const QList<Transcript>& records) {
    if (!std::isfinite(time) || time < 0 || recordingFile.isEmpty()) return std::nullopt;
    const std::optional<double> fileOrigin = origin(recordingFile, records);
    const Transcript* candidate = nullptr;
    double candidateStart = 0;
    for (const Transcript& record : records) {
        if (record.recordingFile != recordingFile) continue;
        const double recordStart = start(record, fileOrigin);
        if (recordStart > time) continue;
        if (candidate != nullptr && candidateStart > recordStart) continue;
        candidate = &record;
        candidateStart = recordStart;
    }
    if (candidate == nullptr) return std::nullopt;
    const double span = std::isfinite(candidate->duration) ? std::max(1.0, candidate->duration) : 1.0;
    if (time - candidateStart <= span) return candidate->id;
    return std::nullopt;
}
