// Derived state across the model's parts; the library's own counts and lists are LibraryState's, kept
// there between reads.
#include <algorithm>
#include <cmath>

#include "Model/AppModel.h"
#include "Model/CaptionAppearance.h"

bool AppModel::captureBusy() const {
    return captureSession_->busy();
}

std::optional<Lecture> AppModel::active() const {
    if (!activeLectureID()) return std::nullopt;
    const Lecture* lecture = libraryState_->lecture(*activeLectureID());
    return lecture ? std::optional<Lecture>(*lecture) : std::nullopt;
}

double AppModel::currentDuration() const {
    const auto lecture = selected();
    const double base = lecture ? lecture->recordedDuration : 0;
    const std::optional<QUuid> selectedID = lecture ? std::optional<QUuid>(lecture->id) : std::nullopt;
    return activeLectureID() == selectedID ? base + telemetry_.duration() : base;
}

bool AppModel::ownsBackend() const {
    return engines_->ownsBackend();
}

bool AppModel::noteExportHasSummary() const {
    const std::optional<NoteExportSnapshot>& snapshot = sheets_->noteExportSnapshot();
    return snapshot && snapshot->lecture.summary.has_value();
}

bool AppModel::canChangeClassroomLanguage() const {
    return !deleting() && !captureBusy() && libraryState_->selectedLecture() != nullptr;
}

void AppModel::refreshCaptionAppearance() {
    ++captionAppearanceRevision_;
    emit captionAppearanceRevisionChanged();
}
