// Derived state. The library's counts, filtered lists and look-ups are computed on the first read after
// a change and kept until the next change of the library, the page or the search; the rest is computed
// on every read.
#include <algorithm>
#include <cmath>

#include "Model/AppModel.h"
#include "Model/CaptionAppearance.h"
#include "ZuvuruvUdar/UnicodeText.h"

void AppModel::libraryDerivedChanged(bool libraryToo) {
    visibleLectures_.reset();
    visibleRecords_.reset();
    if (!libraryToo) return;
    countsStale_ = true;
    selectedIndex_.reset();
    availableRecordings_.reset();
}

const LibraryCounts& AppModel::counts() const {
    if (countsStale_) {
        counts_.update(library_);
        countsStale_ = false;
    }
    return counts_;
}

const Lecture* AppModel::selectedLecture() const {
    if (!selectedIndex_) {
        selectedIndex_ = -1;
        if (library_.selectedID) {
            const auto found = std::find_if(library_.lectures.cbegin(), library_.lectures.cend(),
                                            [&](const Lecture& lecture) { return lecture.id == *library_.selectedID; });
            if (found != library_.lectures.cend()) selectedIndex_ = found - library_.lectures.cbegin();
        }
    }
    return *selectedIndex_ < 0 ? nullptr : &library_.lectures[*selectedIndex_];
}

bool AppModel::captureBusy() const {
    return listening_ || starting_ || stopping_ || importing_ || preparingRecording_ ||
           captureStartupInFlight_;
}

int AppModel::pendingCount() const {
    return counts().total().pending;
}

int AppModel::completedCount() const {
    return counts().total().completed;
}

int AppModel::totalImportantCount() const {
    return counts().total().important;
}

LibraryCounts::Counts AppModel::lectureCounts(const QUuid& lectureID) const {
    return counts().of(lectureID);
}

std::optional<Lecture> AppModel::selected() const {
    const Lecture* lecture = selectedLecture();
    return lecture ? std::optional<Lecture>(*lecture) : std::nullopt;
}

std::optional<Lecture> AppModel::active() const {
    if (!activeLectureID_) return std::nullopt;
    for (const Lecture& lecture : library_.lectures) {
        if (lecture.id == *activeLectureID_) return lecture;
    }
    return std::nullopt;
}

QStringList AppModel::availableRecordings() const {
    if (availableRecordings_) return *availableRecordings_;
    QStringList kept;
    const auto keep = [&kept](const QString& file) {
        if (!file.isEmpty() && !kept.contains(file)) kept.append(file);
    };
    if (const Lecture* lecture = selectedLecture()) {
        for (const QString& file : lecture->recordingFiles) keep(file);
        for (const Transcript& record : lecture->records) {
            if (record.recordingFile) keep(*record.recordingFile);
        }
    }
    availableRecordings_ = kept;
    return kept;
}

QString AppModel::playbackFileChoice() const {
    if (playbackRecordingFile_) return *playbackRecordingFile_;
    const QStringList recordings = availableRecordings();
    return recordings.isEmpty() ? QString() : recordings.front();
}

const std::vector<Lecture>& AppModel::visibleLectures() const {
    if (visibleLectures_) return *visibleLectures_;
    // Filtered and sorted as pointers: only the lectures kept are copied, once.
    std::vector<const Lecture*> passing;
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
        if (passes) passing.push_back(&lecture);
    }
    std::stable_sort(passing.begin(), passing.end(),
                     [](const Lecture* a, const Lecture* b) { return b->createdAt < a->createdAt; });
    std::vector<Lecture> kept;
    kept.reserve(passing.size());
    for (const Lecture* lecture : passing) kept.push_back(*lecture);
    visibleLectures_ = std::move(kept);
    return *visibleLectures_;
}

const std::vector<Transcript>& AppModel::visibleRecords() const {
    if (visibleRecords_) return *visibleRecords_;
    std::vector<Transcript> kept;
    if (const Lecture* lecture = selectedLecture()) {
        const QString query = canonicalForm(search_);
        // A title that holds the search shows every record: it is tested once, not per record.
        const bool titleMatches = !search_.isEmpty() && containsCanonicallyIgnoringCase(lecture->title, query);
        for (const Transcript& record : lecture->records) {
            if (page_ == AppPage::important && !record.important) continue;
            if (search_.isEmpty() || titleMatches || containsCanonicallyIgnoringCase(record.source, query) ||
                containsCanonicallyIgnoringCase(record.translation, query)) {
                kept.push_back(record);
            }
        }
    }
    visibleRecords_ = std::move(kept);
    return *visibleRecords_;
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
