// Creating, selecting, renaming, editing and deleting lectures, and the interface language: the library's
// changes with what they change beside the library (the page, playback, demo captions, the sheets).
#include <QPointer>

#include "Model/AppModel.h"
#include "Model/DemoLecture.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

constexpr qsizetype maxTitleCharacters = 80;

}  // namespace

void AppModel::newLecture() {
    if (deleting() || captureBusy() || storageError()) return;
    stopDemoCaptions();
    Lecture lecture = Lecture::create(L10n::t(QStringLiteral("ui.5af7fe01135bc13b")));
    lecture.createdAt = clock_->now();
    lecture.sourceLanguage = preferences_.lastSourceLanguage.value_or(LectureLanguage::English);
    lecture.targetLanguage = preferences_.lastTargetLanguage.value_or(LectureLanguage::Chinese);
    libraryState_->insertSelected(lecture);
    setPage(AppPage::live);
    setSearch(QString());
    setSummaryTab(false);
    save();
}

void AppModel::addDemo() {
    if (listening() || starting()) return;
    for (const Lecture& lecture : library().lectures) {
        if (lecture.isDemo) {
            select(lecture);
            return;
        }
    }
    libraryState_->insertSelected(makeDemoLecture(clock_->now()));
    setSummaryTab(false);
    save();
}

void AppModel::select(const Lecture& lecture) {
    if (deleting()) return;
    stopDemoCaptions();
    libraryState_->setSelectedID(lecture.id);
    setSummaryTab(false);
    setFollowLatest(true);
    stopPlayback();
    save();
}

void AppModel::navigate(AppPage page) {
    if (deleting()) return;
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
    if (page() == AppPage::live) return;
    const std::vector<Lecture>& visible = visibleLectures();
    for (const Lecture& lecture : visible) {
        if (library().selectedID == lecture.id) return;
    }
    libraryState_->setSelectedID(visible.empty() ? std::nullopt : std::optional<QUuid>(visible.front().id));
    setSummaryTab(false);
    stopPlayback();
    save();
}

void AppModel::setLibrary(const Library& library) {
    libraryState_->setLibrary(library);
    save();
}

void AppModel::updateSelected(const std::function<void(Lecture&)>& change) {
    if (deleting() || !library().selectedID) return;
    libraryState_->changeLecture(*library().selectedID, change);
}

void AppModel::toggleImportant(const Transcript& record) {
    if (!library().selectedID) return;
    libraryState_->updateRecord(*library().selectedID, record.id,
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
    const QString title = graphemePrefix(trimmedWhiteSpace(sheets_->renameDraft()), maxTitleCharacters);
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

QCoro::Task<bool> AppModel::deleteLectures(QSet<QUuid> ids) {
    if (captureBusy()) co_return false;
    QPointer<AppModel> self = this;
    LibraryState::DeletionSteps steps;
    steps.started = [self] {
        if (self && self->summaryJobs_) self->summaryJobs_->interruptForForegroundWork();
    };
    // What showed the lectures goes before they do.
    steps.beforeShown = [self] {
        if (!self) return;
        self->stopPlayback();
        self->stopDemoCaptions();
        self->liveCaptions_.captions().reset();
        self->liveCaptions_.reset();
    };
    steps.shown = [self] {
        if (self) self->setSummaryTab(false);
    };
    steps.removed = [self](const QSet<QUuid>& removed) {
        if (!self) return;
        if (self->summaryJobs_) {
            for (const QUuid& id : removed) self->summaryJobs_->cancel(id);
        }
        self->setNotice(L10n::t(QStringLiteral("ui.e56b922b94249000"), int(removed.size())));
    };
    co_return co_await libraryState_->deleteLectures(std::move(ids), std::move(steps));
}
