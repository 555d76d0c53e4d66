#pragma once
// The demonstration lecture that preview mode inserts: a complete economics lesson with a summary.
#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/Library.h"

// The lecture, created and its records recognised at `now`, marked as the demonstration.
Lecture makeDemoLecture(const Instant& now);
