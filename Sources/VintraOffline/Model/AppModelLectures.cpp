// Creating, selecting, renaming and editing lectures, and the interface language.
#include "Model/AppModel.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

constexpr qsizetype maxTitleCharacters = 80;

}  // namespace

void AppModel::newLecture() {
    if (deleting_ || captureBusy() || storageError_) return;
    stopDemoCaptions();
    Lecture lecture = Lecture::create(L10n::t(QStringLiteral("ui.5af7fe01135bc13b")));
    lecture.createdAt = clock_->now();
    lecture.sourceLanguage = preferences_.lastSourceLanguage.value_or(LectureLanguage::English);
    lecture.targetLanguage = preferences_.lastTargetLanguage.value_or(LectureLanguage::Chinese);
    Library next = library_;
    next.lectures.insert(next.lectures.begin(), lecture);
    next.selectedID = lecture.id;
    setLibrary(next);
    setPage(AppPage::live);
    setSearch(QString());
    setSummaryTab(false);
    save();
}

void AppModel::addDemo() {
    if (listening_ || starting_) return;
    for (const Lecture& lecture : library_.lectures) {
        if (lecture.isDemo) {
            select(lecture);
            return;
        }
    }
    Lecture demo = makeDemoLecture(clock_->now());
    Library next = library_;
    next.lectures.insert(next.lectures.begin(), demo);
    next.selectedID = demo.id;
    setLibrary(next);
    setSummaryTab(false);
    save();
}

void AppModel::select(const Lecture& lecture) {
    if (deleting_) return;
    stopDemoCaptions();
    Library next = library_;
    next.selectedID = lecture.id;
    setLibrary(next);
    setSummaryTab(false);
    setFollowLatest(true);
    stopPlayback();
    save();
}

void AppModel::navigate(AppPage page) {
    if (deleting_) return;
    if (page != AppPage::live) stopDemoCaptions();
    setPage(page);
    setSearch(QString());
    if (page != AppPage::live) {
        reconcileSelection();
    } else if (const auto lecture = active()) {
        select(*lecture);
    }
}

void AppModel::reconcileSelection() {
    if (page_ == AppPage::live) return;
    const std::vector<Lecture>& visible = visibleLectures();
    for (const Lecture& lecture : visible) {
        if (library_.selectedID == lecture.id) return;
    }
    Library next = library_;
    next.selectedID = visible.empty() ? std::nullopt : std::optional<QUuid>(visible.front().id);
    setLibrary(next);  // drops the list `visible` refers to
    setSummaryTab(false);
    stopPlayback();
    save();
}

void AppModel::updateSelected(const std::function<void(Lecture&)>& change) {
    if (deleting_ || !library_.selectedID) return;
    Library next = library_;
    for (Lecture& lecture : next.lectures) {
        if (lecture.id != *library_.selectedID) continue;
        change(lecture);
        setLibrary(next);
        save();
        return;
    }
}

void AppModel::updateRecord(const QUuid& lectureID, const QUuid& recordID,
                            const std::function<void(Transcript&)>& change) {
    Library next = library_;
    for (Lecture& lecture : next.lectures) {
        if (lecture.id != lectureID) continue;
        for (Transcript& record : lecture.records) {
            if (record.id != recordID) continue;
            change(record);
            break;
        }
        setLibrary(next);
        save();
        return;
    }
}

void AppModel::toggleImportant(const Transcript& record) {
    if (!library_.selectedID) return;
    updateRecord(*library_.selectedID, record.id,
                 [](Transcript& stored) { stored.important = !stored.important; });
}

void AppModel::updateClassroomLanguage(LectureLanguage language, bool source) {
    if (!canChangeClassroomLanguage()) return;
    if (language == LectureLanguage::automatic && !source) return;
    updateSelected([&](Lecture& lecture) {
        // Records still waiting for recognition keep the languages they were captured under.
        for (Transcript& record : lecture.records) {
            if (record.state == Transcript::State::complete) continue;
            if (!record.recognitionSourceLanguage) record.recognitionSourceLanguage = lecture.sourceLanguage;
            if (!record.recognitionTargetLanguage) record.recognitionTargetLanguage = lecture.targetLanguage;
        }
        if (source) {
            lecture.sourceLanguage = language;
        } else {
            lecture.targetLanguage = language;
        }
    });
    if (const auto lecture = selected()) {
        Preferences next = preferences_;
        next.lastSourceLanguage = lecture->sourceLanguage;
        next.lastTargetLanguage = lecture->targetLanguage;
        setPreferences(next);
        savePreferences();
    }
}

void AppModel::rename() {
    const auto lecture = selected();
    setRenameDraft(lecture ? lecture->title : QString());
    setShowRename(true);
}

void AppModel::commitRename() {
    const QString title = graphemePrefix(trimmedWhiteSpace(renameDraft_), maxTitleCharacters);
    if (!title.isEmpty()) updateSelected([&](Lecture& lecture) { lecture.title = title; });
    setShowRename(false);
}

void AppModel::setInterfaceLanguage(InterfaceLanguage language) {
    Preferences next = preferences_;
    next.interfaceLanguage = language;
    setPreferences(next);
    InterfaceLocalization::shared().select(language, preferredLanguages());
    if (commerce_) commerce_->refreshErrorCatalogue();
    if (subtitlePanel_) subtitlePanel_->setTitle(L10n::t(QStringLiteral("ui.b19293d3206a15c1")));
    savePreferences();
}

void AppModel::enqueue(const QUuid& segmentID, double segmentOffset, double segmentDuration,
                       const QUuid& lectureID, const std::optional<RecordingPlace>& recording, double base,
                       std::optional<QString> audioFile) {
    Library next = library_;
    for (Lecture& lecture : next.lectures) {
        if (lecture.id != lectureID) continue;
        // The utterance id names the segment and the record alike, so drafts meet their records.
        Transcript record = Transcript::create(QString(), QString(), base + segmentOffset, segmentDuration);
        record.id = segmentID;
        record.createdAt = clock_->now();
        record.state = Transcript::State::pending;
        if (!audioFile) audioFile = AudioFileNames::segmentName(segmentID);
        if (!audioFile->isEmpty()) record.audioFile = audioFile;
        // The place in the recording, so playback finds the record without guessing from its time.
        if (recording) {
            record.recordingFile = recording->file;
            record.recordingOffset = recording->offset;
        }
        record.recognitionSourceLanguage = lecture.sourceLanguage;
        record.recognitionTargetLanguage = lecture.targetLanguage;
        lecture.records.push_back(record);
        setLibrary(next);
        save();
        return;
    }
}

void AppModel::changeLecture(const QUuid& lectureID, const std::function<void(Lecture&)>& change) {
    Library next = library_;
    for (Lecture& lecture : next.lectures) {
        if (lecture.id != lectureID) continue;
        change(lecture);
        setLibrary(next);
        save();
        return;
    }
}
