// Derived state: computed afresh from the stored fields on every read, nothing cached.
#include <algorithm>
#include <cmath>

#include "Model/AppModel.h"
#include "Model/CaptionAppearance.h"
#include "ZuvuruvUdar/UnicodeText.h"

bool AppModel::captureBusy() const {
    return listening_ || starting_ || stopping_ || importing_ || preparingRecording_ ||
           captureStartupInFlight_;
}

int AppModel::pendingCount() const {
    int count = 0;
    for (const Lecture& lecture : library_.lectures) {
        for (const Transcript& record : lecture.records) count += record.state == Transcript::State::pending;
    }
    return count;
}

int AppModel::completedCount() const {
    int count = 0;
    for (const Lecture& lecture : library_.lectures) count += int(lecture.completed().size());
    return count;
}

int AppModel::totalImportantCount() const {
    int count = 0;
    for (const Lecture& lecture : library_.lectures) count += int(lecture.importantCount());
    return count;
}

std::optional<Lecture> AppModel::selected() const {
    if (!library_.selectedID) return std::nullopt;
    for (const Lecture& lecture : library_.lectures) {
        if (lecture.id == *library_.selectedID) return lecture;
    }
    return std::nullopt;
}

std::optional<Lecture> AppModel::active() const {
    if (!activeLectureID_) return std::nullopt;
    for (const Lecture& lecture : library_.lectures) {
        if (lecture.id == *activeLectureID_) return lecture;
    }
    return std::nullopt;
}

QStringList AppModel::availableRecordings() const {
    const auto lecture = selected();
    if (!lecture) return {};
    QStringList walk;
    for (const QString& file : lecture->recordingFiles) walk.append(file);
    for (const Transcript& record : lecture->records) {
        if (record.recordingFile) walk.append(*record.recordingFile);
    }
    QStringList kept;
    for (const QString& file : walk) {
        if (!file.isEmpty() && !kept.contains(file)) kept.append(file);
    }
    return kept;
}

QString AppModel::playbackFileChoice() const {
    if (playbackRecordingFile_) return *playbackRecordingFile_;
    const QStringList recordings = availableRecordings();
    return recordings.isEmpty() ? QString() : recordings.front();
}

std::vector<Lecture> AppModel::visibleLectures() const {
    std::vector<Lecture> kept;
    const QString query = canonicalForm(search_);
    for (const Lecture& lecture : library_.lectures) {
        bool passes = false;
        if (page_ != AppPage::important) {
            passes = lecture.matches(search_);
        } else {
            for (const Transcript& record : lecture.records) {
                if (!record.important) continue;
                if (search_.isEmpty() || containsCanonicallyIgnoringCase(lecture.title, query) ||
                    containsCanonicallyIgnoringCase(record.source, query) ||
                    containsCanonicallyIgnoringCase(record.translation, query)) {
                    passes = true;
                    break;
                }
            }
        }
        if (passes) kept.push_back(lecture);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Lecture& a, const Lecture& b) { return b.createdAt < a.createdAt; });
    return kept;
}

std::vector<Transcript> AppModel::visibleRecords() const {
    const auto lecture = selected();
    if (!lecture) return {};
    std::vector<Transcript> kept;
    const QString query = canonicalForm(search_);
    for (const Transcript& record : lecture->records) {
        if (page_ == AppPage::important && !record.important) continue;
        if (search_.isEmpty() || containsCanonicallyIgnoringCase(lecture->title, query) ||
            containsCanonicallyIgnoringCase(record.source, query) ||
            containsCanonicallyIgnoringCase(record.translation, query)) {
            kept.push_back(record);
        }
    }
    return kept;
}

double AppModel::currentDuration() const {
    const auto lecture = selected();
    const double base = lecture ? lecture->recordedDuration : 0;
    const std::optional<QUuid> selectedID = lecture ? std::optional<QUuid>(lecture->id) : std::nullopt;
    return activeLectureID_ == selectedID ? base + telemetry_.duration() : base;
}

bool AppModel::ownsBackend() const {
    return backend_ && backend_->ownsRunningProcess();
}

bool AppModel::noteExportHasSummary() const {
    return noteExportSnapshot_ && noteExportSnapshot_->lecture.summary.has_value();
}

bool AppModel::canChangeClassroomLanguage() const {
    return !deleting_ && !captureBusy() && selected().has_value();
}

void AppModel::setPlaybackRate(double rate) {
    const double previous = playbackRate_;
    // Every assignment tells when the value differs (a NaN always does), then is checked.
    if (!(rate == playbackRate_)) {
        playbackRate_ = rate;
        emit playbackRateChanged();
    }
    if (std::isfinite(rate) && rate >= 0.5 && rate <= 2.0) {
        if (player_) player_->setRate(static_cast<float>(rate));
        return;
    }
    setPlaybackRate(previous);
}

void AppModel::refreshCaptionAppearance() {
    ++captionAppearanceRevision_;
    emit captionAppearanceRevisionChanged();
    if (subtitlePanel_ && subtitlePanel_->hostsSubtitleSurface()) {
        subtitlePanel_->setBackgroundOpacity(effectiveCaptionOpacity(preferences_.captionBackgroundOpacity));
        subtitlePanel_->requestRepaint(true);
    }
}
