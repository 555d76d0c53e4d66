#include "Model/DerivedValues.h"

#include "Model/LibraryState.h"

namespace DerivedValues {

std::optional<Lecture> activeLecture(const LibraryState& library, const std::optional<QUuid>& activeLectureID) {
    const Lecture* lecture = activeLectureID ? library.lecture(*activeLectureID) : nullptr;
    return lecture ? std::optional<Lecture>(*lecture) : std::nullopt;
}

double currentDuration(const Lecture* selected, const std::optional<QUuid>& activeLectureID,
                       double captureDuration) {
    const double base = selected ? selected->recordedDuration : 0;
    const std::optional<QUuid> selectedID = selected ? std::optional<QUuid>(selected->id) : std::nullopt;
    return activeLectureID == selectedID ? base + captureDuration : base;
}

bool canChangeClassroomLanguage(bool hasSelection, bool deleting, bool captureBusy) {
    return hasSelection && !deleting && !captureBusy;
}

}  // namespace DerivedValues
