#pragma once

#include "ZuvuruvUdar/Lecture.h"

// The walk's long lecture: a thousand complete records, every fiftieth marked important, eight seconds
// apart, to show the library and the live page under a real lecture's length.
namespace SmokeLongLecture {

inline constexpr int recordCount = 1000;

QList<Transcript> records();
// Gives the lecture the long lecture's title, the demo mark and the records; its other fields stay.
void fill(Lecture& lecture);

}  // namespace SmokeLongLecture
