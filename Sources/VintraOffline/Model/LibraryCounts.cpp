#include "Model/LibraryCounts.h"

namespace {

LibraryCounts::Counts countsOf(const Lecture& lecture) {
    LibraryCounts::Counts counts;
    for (const Transcript& record : lecture.records) {
        counts.completed += record.state == Transcript::State::complete;
        counts.pending += record.state == Transcript::State::pending;
        counts.important += record.important;
        counts.segmentAudio += record.audioFile.has_value();
    }
    return counts;
}

void add(LibraryCounts::Counts& total, const LibraryCounts::Counts& counts, int sign) {
    total.completed += sign * counts.completed;
    total.important += sign * counts.important;
    total.pending += sign * counts.pending;
    total.segmentAudio += sign * counts.segmentAudio;
}

}  // namespace

void LibraryCounts::update(const Library& library) {
    QHash<QUuid, Counts> lectures;
    lectures.reserve(library.lectures.size());
    Counts total;
    for (const Lecture& lecture : library.lectures) {
        const Counts counts = countsOf(lecture);
        lectures.insert(lecture.id, counts);
        add(total, counts, 1);
    }
    lectures_ = std::move(lectures);
    total_ = total;
}

void LibraryCounts::updateLecture(const Lecture& lecture) {
    const auto found = lectures_.find(lecture.id);
    if (found == lectures_.end()) return;
    const Counts counts = countsOf(lecture);
    add(total_, *found, -1);
    add(total_, counts, 1);
    *found = counts;
}

LibraryCounts::Counts LibraryCounts::of(const QUuid& lectureID) const {
    return lectures_.value(lectureID);
}
