#include "Model/LibraryCounts.h"

void LibraryCounts::update(const Library& library) {
    QHash<QUuid, Counts> lectures;
    lectures.reserve(library.lectures.size());
    Counts total;
    for (const Lecture& lecture : library.lectures) {
        Counts counts;
        for (const Transcript& record : lecture.records) {
            counts.completed += record.state == Transcript::State::complete;
            counts.pending += record.state == Transcript::State::pending;
            counts.important += record.important;
            counts.segmentAudio += record.audioFile.has_value();
        }
        lectures.insert(lecture.id, counts);
        total.completed += counts.completed;
        total.important += counts.important;
        total.pending += counts.pending;
        total.segmentAudio += counts.segmentAudio;
    }
    lectures_ = std::move(lectures);
    total_ = total;
}

LibraryCounts::Counts LibraryCounts::of(const QUuid& lectureID) const {
    return lectures_.value(lectureID);
}
