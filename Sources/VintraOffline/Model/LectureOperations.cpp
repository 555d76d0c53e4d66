#include "Model/LectureOperations.h"

#include <QPointer>

#include "Model/DemoLecture.h"
#include "Model/LibraryState.h"
#include "Model/SheetState.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

constexpr qsizetype maxTitleCharacters = 80;

}  // namespace

LectureOperations::LectureOperations(Context context, Hooks hooks, QObject* parent)
    : QObject(parent), context_(std::move(context)), hooks_(std::move(hooks)) {}

LectureOperations::~LectureOperations() = default;

void LectureOperations::newLecture() {
    LibraryState& library = context_.library;
    if (library.deleting() || hooks_.captureBusy() || library.storageError()) return;
    hooks_.stopDemoCaptions();
    Lecture lecture = Lecture::create(L10n::t(QStringLiteral("ui.5af7fe01135bc13b")));
    lecture.createdAt = context_.clock->now();
    const Preferences& preferences = hooks_.preferences();
    lecture.sourceLanguage = preferences.lastSourceLanguage.value_or(LectureLanguage::English);
    lecture.targetLanguage = preferences.lastTargetLanguage.value_or(LectureLanguage::Chinese);
    library.insertSelected(lecture);
    library.setPage(AppPage::live);
    library.setSearch(QString());
    hooks_.setSummaryTab(false);
    library.save();
}

void LectureOperations::addDemo() {
    if (hooks_.captureRunning()) return;
    for (const Lecture& lecture : context_.library.library().lectures) {
        if (lecture.isDemo) {
            select(lecture);
            return;
        }
    }
    context_.library.insertSelected(makeDemoLecture(context_.clock->now()));
    hooks_.setSummaryTab(false);
    context_.library.save();
}

void LectureOperations::select(const Lecture& lecture) {
    if (context_.library.deleting()) return;
    hooks_.stopDemoCaptions();
    context_.library.setSelectedID(lecture.id);
    hooks_.setSummaryTab(false);
    hooks_.setFollowLatest(true);
    hooks_.stopPlayback();
    context_.library.save();
}

void LectureOperations::navigate(AppPage page) {
    if (context_.library.deleting()) return;
    if (page != AppPage::live) hooks_.stopDemoCaptions();
    context_.library.setPage(page);
    context_.library.setSearch(QString());
    if (page != AppPage::live) {
        reconcileSelection();
    } else if (const std::optional<Lecture> lecture = hooks_.activeLecture()) {
        select(*lecture);
    }
}

void LectureOperations::reconcileSelection() {
    LibraryState& library = context_.library;
    if (library.page() == AppPage::live) return;
    const std::vector<Lecture>& visible = library.visibleLectures();
    for (const Lecture& lecture : visible) {
        if (library.library().selectedID == lecture.id) return;
    }
    library.setSelectedID(visible.empty() ? std::nullopt : std::optional<QUuid>(visible.front().id));
    hooks_.setSummaryTab(false);
    hooks_.stopPlayback();
    library.save();
}

void LectureOperations::updateClassroomLanguage(LectureLanguage language, bool source) {
    if (!hooks_.canChangeClassroomLanguage()) return;
    if (language == LectureLanguage::automatic && !source) return;
    context_.library.changeSelectedLecture([&](Lecture& lecture) {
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
    if (const Lecture* lecture = context_.library.selectedLecture()) {
        Preferences next = hooks_.preferences();
        next.lastSourceLanguage = lecture->sourceLanguage;
        next.lastTargetLanguage = lecture->targetLanguage;
        hooks_.storePreferences(next);
    }
}

void LectureOperations::rename() {
    const Lecture* lecture = context_.library.selectedLecture();
    context_.sheets.setRenameDraft(lecture ? lecture->title : QString());
    context_.sheets.setShowRename(true);
}

void LectureOperations::commitRename() {
    const QString title =
        graphemePrefix(trimmedWhiteSpace(context_.sheets.renameDraft()), maxTitleCharacters);
    if (!title.isEmpty()) context_.library.changeSelectedLecture([&](Lecture& lecture) { lecture.title = title; });
    context_.sheets.setShowRename(false);
}

QCoro::Task<bool> LectureOperations::deleteLectures(QSet<QUuid> ids) {
    if (hooks_.captureBusy()) co_return false;
    QPointer<LectureOperations> self = this;
    LibraryState::DeletionSteps steps;
    steps.started = [self] {
        if (self) self->hooks_.interruptSummaries();
    };
    // What showed the lectures goes before they do.
    steps.beforeShown = [self] {
        if (!self) return;
        self->hooks_.stopPlayback();
        self->hooks_.stopDemoCaptions();
        self->hooks_.resetLiveCaptions();
    };
    steps.shown = [self] {
        if (self) self->hooks_.setSummaryTab(false);
    };
    steps.removed = [self](const QSet<QUuid>& removed) {
        if (!self) return;
        for (const QUuid& id : removed) self->hooks_.cancelSummary(id);
        self->hooks_.notice(L10n::t(QStringLiteral("ui.e56b922b94249000"), int(removed.size())));
    };
    co_return co_await context_.library.deleteLectures(std::move(ids), std::move(steps));
}
