#pragma once
// Values the views read that no single part holds: each one follows from what two or more parts hold (the
// library, the capture session, the capture's running time). Pure functions of those values, so every
// rule reads and tests apart from the parts that feed it.
#include <QUuid>

#include <optional>

#include "ZuvuruvUdar/Library.h"

class LibraryState;

namespace DerivedValues {

// The lecture the capture writes into, as the library holds it; none when no capture names one or the
// library no longer holds it.
std::optional<Lecture> activeLecture(const LibraryState& library, const std::optional<QUuid>& activeLectureID);

// The selected lecture's recorded time; while the capture writes into it, the running capture's time too.
double currentDuration(const Lecture* selected, const std::optional<QUuid>& activeLectureID,
                       double captureDuration);

// A lecture's languages change only with a lecture selected, no deletion running and no capture busy.
bool canChangeClassroomLanguage(bool hasSelection, bool deleting, bool captureBusy);

}  // namespace DerivedValues
