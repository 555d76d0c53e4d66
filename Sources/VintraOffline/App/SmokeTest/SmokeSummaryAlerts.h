#pragma once

#include "Model/ModelNeighbours.h"
#include "ZuvuruvUdar/Lecture.h"

#include <vector>

// The two summary notices the walk puts in the alert queue for one lecture: a success, then a failure
// whose error is the too-long-transcript text.
namespace SmokeSummaryAlerts {

std::vector<SummaryCompletion> queueFor(const Lecture& lecture);

}  // namespace SmokeSummaryAlerts
