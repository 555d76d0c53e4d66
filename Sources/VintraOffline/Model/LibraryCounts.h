#pragma once
// The record counts the library's views show, per lecture and over the whole library, counted once per
// change of the library rather than on every read: a render asks for them per row and for the page. An
// edit inside one lecture recounts only that lecture.
#include <QHash>
#include <QUuid>

#include "ZuvuruvUdar/Library.h"

class LibraryCounts {
  public:
    struct Counts {
        int completed = 0;     // records in the complete state
        int important = 0;     // records marked important, whatever their state
        int pending = 0;       // records waiting for recognition
        int segmentAudio = 0;  // records that still keep a segment audio file
        bool operator==(const Counts&) const = default;
    };

    // Counts `library` afresh: one walk over its records.
    void update(const Library& library);
    // Recounts one lecture the last update held (its records changed in place) and moves the sums by the
    // difference; a lecture it did not hold is left out.
    void updateLecture(const Lecture& lecture);
    // One lecture's counts at the last update; zero for an id it did not hold.
    Counts of(const QUuid& lectureID) const;
    // The sums over every lecture at the last update.
    const Counts& total() const { return total_; }

  private:
    QHash<QUuid, Counts> lectures_;
    Counts total_;
};
