#include "Model/LibraryState.h"

#include <QPointer>

#include <algorithm>

#include "Services/BackgroundStorage.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/LibraryStore.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

constexpr double saveDebounceSeconds = 0.45;
constexpr int maxDeletionIds = 5000;

QString writeFailure(const QString& key, const QString& description) {
    return L10n::t(key, ModelDisplayPrivacy::userFacing(description));
}

// The selection after the targets are gone: the first survivor after the selected lecture, else the
// nearest survivor before it, else none. A selected lecture that survives stays selected.
std::optional<QUuid> successorSelection(const Library& library, const QSet<QUuid>& targets) {
    if (!library.selectedID || !targets.contains(*library.selectedID)) return library.selectedID;
    const auto& lectures = library.lectures;
    qsizetype position = 0;
    for (qsizetype i = 0; i < qsizetype(lectures.size()); ++i) {
        if (lectures[i].id == *library.selectedID) {
            position = i;
            break;
        }
    }
    for (qsizetype i = position + 1; i < qsizetype(lectures.size()); ++i) {
        if (!targets.contains(lectures[i].id)) return lectures[i].id;
    }
    for (qsizetype i = position - 1; i >= 0; --i) {
        if (!targets.contains(lectures[i].id)) return lectures[i].id;
    }
    return std::nullopt;
}

Library withoutTargets(Library library, const QSet<QUuid>& targets) {
    library.selectedID = successorSelection(library, targets);
    library.lectures.removeIf([&](const Lecture& lecture) { return targets.contains(lecture.id); });
    return library;
}

bool recordPasses(const Transcript& record, AppPage page, const QString& search, const QString& query,
                  bool titleMatches) {
    if (page == AppPage::important && !record.important) return false;
    return search.isEmpty() || titleMatches || containsCanonicallyIgnoringCase(record.source, query) ||
           containsCanonicallyIgnoringCase(record.translation, query);
}

}  // namespace

template <typename T>
void LibraryState::assign(T& field, const T& value, void (LibraryState::*signal)()) {
    if (field == value) return;
    field = value;
    emit(this->*signal)();
}

LibraryState::LibraryState(std::shared_ptr<ModelClock> clock, BackgroundStorage& storage, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), storage_(storage) {}

LibraryState::~LibraryState() = default;

// --- state ------------------------------------------------------------------------------------------

void LibraryState::setPage(AppPage page) {
    if (page_ == page) return;
    page_ = page;
    derivedChanged(false);
    emit pageChanged();
}

void LibraryState::setSearch(const QString& search) {
    if (search_ == search) return;
    search_ = search;
    derivedChanged(false);
    emit searchChanged();
}

void LibraryState::setStorageError(const std::optional<QString>& value) {
    assign(storageError_, value, &LibraryState::storageErrorChanged);
}
void LibraryState::setHasUnsavedChanges(bool value) {
    assign(hasUnsavedChanges_, value, &LibraryState::hasUnsavedChangesChanged);
}
void LibraryState::setLastSavedAt(const std::optional<Instant>& value) {
    assign(lastSavedAt_, value, &LibraryState::lastSavedAtChanged);
}
void LibraryState::setSaveRevision(qint64 value) {
    assign(saveRevision_, value, &LibraryState::saveRevisionChanged);
}
void LibraryState::setDeleting(bool value) {
    assign(deleting_, value, &LibraryState::deletingChanged);
}
void LibraryState::setLoadedLibrary(bool value) {
    assign(loadedLibrary_, value, &LibraryState::loadedLibraryChanged);
}

// --- derived ----------------------------------------------------------------------------------------

void LibraryState::derivedChanged(bool libraryToo) {
    visibleLectures_.reset();
    visibleRecords_.reset();
    if (!libraryToo) return;
    countsStale_ = true;
    selectedIndex_.reset();
    availableRecordings_.reset();
}

bool LibraryState::filtersRecords() const {
    return page_ == AppPage::important || !search_.isEmpty();
}

void LibraryState::recordDerivedChanged(const Lecture& lecture, const Transcript& record) {
    if (!countsStale_) counts_.updateLecture(lecture);
    const bool selected = library_.selectedID == lecture.id;
    if (selected) availableRecordings_.reset();
    // With nothing filtered out, the kept lists hold the same entries: only the copy of the record (and of
    // its lecture) is renewed. A filter may let the record or its lecture in or out: they are made again.
    if (filtersRecords()) {
        visibleLectures_.reset();
        if (selected) visibleRecords_.reset();
        return;
    }
    if (visibleLectures_) {
        for (Lecture& kept : *visibleLectures_) {
            if (kept.id == lecture.id) {
                kept = lecture;
                break;
            }
        }
    }
    if (selected && visibleRecords_) {
        for (Transcript& kept : *visibleRecords_) {
            if (kept.id == record.id) {
                kept = record;
                break;
            }
        }
    }
}

const LibraryCounts& LibraryState::counts() const {
    if (countsStale_) {
        counts_.update(library_);
        countsStale_ = false;
    }
    return counts_;
}

int LibraryState::pendingCount() const {
    return counts().total().pending;
}

int LibraryState::completedCount() const {
    return counts().total().completed;
}

int LibraryState::totalImportantCount() const {
    return counts().total().important;
}

LibraryCounts::Counts LibraryState::lectureCounts(const QUuid& lectureID) const {
    return counts().of(lectureID);
}

qsizetype LibraryState::indexOf(const QUuid& lectureID) const {
    const auto& lectures = library_.lectures;
    for (qsizetype i = 0; i < lectures.size(); ++i) {
        if (lectures[i].id == lectureID) return i;
    }
    return -1;
}

const Lecture* LibraryState::selectedLecture() const {
    if (!selectedIndex_) selectedIndex_ = library_.selectedID ? indexOf(*library_.selectedID) : -1;
    return *selectedIndex_ < 0 ? nullptr : &library_.lectures[*selectedIndex_];
}

const Lecture* LibraryState::lecture(const QUuid& id) const {
    const qsizetype index = indexOf(id);
    return index < 0 ? nullptr : &library_.lectures[index];
}

const Transcript* LibraryState::record(const QUuid& lectureID, const QUuid& recordID) const {
    const Lecture* owner = lecture(lectureID);
    if (!owner) return nullptr;
    for (const Transcript& record : owner->records) {
        if (record.id == recordID) return &record;
    }
    return nullptr;
}

const QStringList& LibraryState::availableRecordings() const {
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
    availableRecordings_ = std::move(kept);
    return *availableRecordings_;
}

const std::vector<Lecture>& LibraryState::visibleLectures() const {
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

const std::vector<Transcript>& LibraryState::visibleRecords() const {
    if (visibleRecords_) return *visibleRecords_;
    std::vector<Transcript> kept;
    if (const Lecture* lecture = selectedLecture()) {
        const QString query = canonicalForm(search_);
        // A title that holds the search shows every record: it is tested once, not per record.
        const bool titleMatches = !search_.isEmpty() && containsCanonicallyIgnoringCase(lecture->title, query);
        for (const Transcript& record : lecture->records) {
            if (recordPasses(record, page_, search_, query, titleMatches)) kept.push_back(record);
        }
    }
    visibleRecords_ = std::move(kept);
    return *visibleRecords_;
}

// --- changes ----------------------------------------------------------------------------------------

void LibraryState::setLibrary(const Library& library) {
    if (library_ == library) return;
    library_ = library;
    derivedChanged(true);
    emit libraryChanged();
}

void LibraryState::setSelectedID(const std::optional<QUuid>& id) {
    if (library_.selectedID == id) return;
    library_.selectedID = id;
    // The counts hold for any selection; only what follows the selected lecture is stale.
    selectedIndex_.reset();
    availableRecordings_.reset();
    visibleRecords_.reset();
    emit libraryChanged();
}

void LibraryState::insertSelected(const Lecture& lecture) {
    library_.lectures.insert(library_.lectures.begin(), lecture);
    library_.selectedID = lecture.id;
    derivedChanged(true);
    emit libraryChanged();
}

void LibraryState::changeSelectedLecture(const std::function<void(Lecture&)>& change) {
    if (deleting_ || !library_.selectedID) return;
    changeLecture(*library_.selectedID, change);
}

void LibraryState::toggleImportant(const QUuid& recordID) {
    if (!library_.selectedID) return;
    updateRecord(*library_.selectedID, recordID, [](Transcript& stored) { stored.important = !stored.important; });
}

bool LibraryState::changeLecture(const QUuid& lectureID, const std::function<void(Lecture&)>& change) {
    const qsizetype index = indexOf(lectureID);
    if (index < 0) return false;
    Lecture next = library_.lectures[index];
    change(next);
    if (!(next == library_.lectures[index])) {
        library_.lectures[index] = std::move(next);
        derivedChanged(true);
        emit libraryChanged();
    }
    save();
    return true;
}

void LibraryState::updateRecord(const QUuid& lectureID, const QUuid& recordID,
                                const std::function<void(Transcript&)>& change) {
    const qsizetype index = indexOf(lectureID);
    if (index < 0) return;
    const QList<Transcript>& records = std::as_const(library_.lectures)[index].records;
    const auto found = std::find_if(records.cbegin(), records.cend(),
                                    [&](const Transcript& record) { return record.id == recordID; });
    if (found != records.cend()) {
        Transcript next = *found;
        change(next);
        if (!(next == *found)) {
            const qsizetype position = found - records.cbegin();
            Lecture& lecture = library_.lectures[index];
            lecture.records[position] = std::move(next);
            recordDerivedChanged(lecture, lecture.records[position]);
            emit recordChanged(lectureID, recordID);
        }
    }
    save();
}

void LibraryState::enqueue(const QUuid& segmentID, double segmentOffset, double segmentDuration,
                           const QUuid& lectureID, const std::optional<RecordingPlace>& recording, double base,
                           std::optional<QString> audioFile) {
    const qsizetype index = indexOf(lectureID);
    if (index < 0) return;
    Lecture& lecture = library_.lectures[index];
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
    derivedChanged(true);
    emit libraryChanged();
    save();
}

std::vector<QUuid> LibraryState::failPending(const QString& error) {
    std::vector<QUuid> failed;
    if (pendingCount() > 0) {
        for (Lecture& lecture : library_.lectures) {
            if (counts().of(lecture.id).pending == 0) continue;
            for (Transcript& record : lecture.records) {
                if (record.state != Transcript::State::pending) continue;
                record.state = Transcript::State::failed;
                record.error = error;
                failed.push_back(record.id);
            }
        }
        derivedChanged(true);
        emit libraryChanged();
    }
    return failed;
}

void LibraryState::segmentWriting(const QUuid& lectureID, const QUuid& recordID) {
    unwrittenSegments_.insert(recordID, lectureID);
}

void LibraryState::segmentWritten(const QUuid& recordID) {
    if (unwrittenSegments_.remove(recordID) == 0) return;
    save();
}

// --- persistence ------------------------------------------------------------------------------------

Library LibraryState::writable(const Library& library, bool* whole) const {
    if (whole) *whole = unwrittenSegments_.isEmpty();
    if (unwrittenSegments_.isEmpty()) return library;
    Library written = library;
    for (auto it = unwrittenSegments_.cbegin(); it != unwrittenSegments_.cend(); ++it) {
        const auto lecture = std::find_if(written.lectures.cbegin(), written.lectures.cend(),
                                          [&](const Lecture& candidate) { return candidate.id == it.value(); });
        if (lecture == written.lectures.cend()) continue;
        const QList<Transcript>& records = lecture->records;
        const auto record = std::find_if(records.cbegin(), records.cend(),
                                         [&](const Transcript& candidate) { return candidate.id == it.key(); });
        if (record == records.cend() || !record->audioFile) continue;
        const qsizetype lectureIndex = lecture - written.lectures.cbegin();
        const qsizetype recordIndex = record - records.cbegin();
        // Shares every other lecture's records with the library.
        written.lectures[lectureIndex].records[recordIndex].audioFile.reset();
    }
    return written;
}

void LibraryState::loadAtStartup(const LibraryStore& store) {
    try {
        Library loaded = store.load();
        for (Lecture& lecture : loaded.lectures) {
            for (Transcript& record : lecture.records) {
                if (record.state != Transcript::State::pending) continue;
                record.state = Transcript::State::failed;
                record.error = L10n::t(QStringLiteral("ui.5a3840e87096aa26"));
            }
        }
        setLibrary(loaded);
        setLoadedLibrary(true);
    } catch (const std::exception& error) {
        setStorageError(L10n::t(QStringLiteral("ui.00b3acab083ca91b"), ModelDisplayPrivacy::error(error)));
    }
}

void LibraryState::reconcileSelectionAtStartup() {
    if (library_.selectedID && indexOf(*library_.selectedID) >= 0) return;
    setSelectedID(library_.lectures.empty() ? std::nullopt
                                            : std::optional<QUuid>(library_.lectures.front().id));
}

void LibraryState::save() {
    if (storageError_) return;
    setHasUnsavedChanges(true);
    setSaveRevision(saveRevision_ + 1);
    // A deletion writes its own next library; a snapshot written meanwhile could bring the deleted
    // lectures back. The deletion saves again when it ends if the revision moved.
    if (deleting_) return;
    cancelSave();
    saveCancel_ = CancelToken::make();
    saveTask_.emplace(debouncedSave(saveRevision_, saveCancel_));
}

void LibraryState::cancelSave() {
    if (saveCancel_) saveCancel_->cancel();
}

// The library is copied when the wait is over, not when the save is asked for: a copy held through the
// wait would make the next edit copy every lecture again. A newer request supersedes this one, so what is
// written is the state of this revision.
QCoro::Task<> LibraryState::debouncedSave(qint64 revision, std::shared_ptr<CancelToken> token) {
    QPointer<LibraryState> self = this;
    auto clock = clock_;  // the frame keeps the clock of a pending sleep alive
    if (!co_await sleepFor(*clock, saveDebounceSeconds, token)) co_return;
    if (!self || token->cancelled()) co_return;
    // A storage error may have been raised while this request slept (a flush or the deletion failed),
    // and a newer request, or the retry, writes a newer state than this one.
    if (self->storageError_ || self->saveRevision_ != revision) co_return;
    bool whole = true;
    const BackgroundStorage::Outcome outcome =
        co_await self->storage_.saveLibrary(self->writable(self->library_, &whole), false);
    if (!self) co_return;
    if (outcome.ok) {
        if (self->saveRevision_ == revision && whole) {
            self->setHasUnsavedChanges(false);
            self->setLastSavedAt(self->clock_->now());
        }
    } else if (!token->cancelled()) {
        self->setStorageError(writeFailure(QStringLiteral("ui.c64e20a768cec422"), outcome.error));
    }
}

QCoro::Task<> LibraryState::flush() {
    QPointer<LibraryState> self = this;
    cancelSave();
    if (storageError_) co_return;
    const qint64 revision = saveRevision_;
    bool whole = true;
    const BackgroundStorage::Outcome outcome = co_await storage_.saveLibrary(writable(library_, &whole), false);
    if (!self) co_return;
    if (outcome.ok) {
        if (saveRevision_ == revision && whole) {
            setHasUnsavedChanges(false);
            setLastSavedAt(clock_->now());
        }
    } else {
        setStorageError(writeFailure(QStringLiteral("ui.c64e20a768cec422"), outcome.error));
    }
}

QCoro::Task<> LibraryState::retryStorage() {
    QPointer<LibraryState> self = this;
    // Raising the revision first keeps any older write that is still on its way from marking the library
    // clean after this one; the pending debounced request is superseded by this write.
    setSaveRevision(saveRevision_ + 1);
    const qint64 revision = saveRevision_;
    cancelSave();
    std::optional<Library> current;
    bool whole = true;
    if (loadedLibrary_) current = writable(library_, &whole);
    const BackgroundStorage::RetryOutcome outcome = co_await storage_.reloadAndSave(current);
    if (!self) co_return;
    if (outcome.loadError) {
        setStorageError(writeFailure(QStringLiteral("ui.1ed9f77c6cadaff6"), *outcome.loadError));
        co_return;
    }
    if (outcome.loaded) {
        setLibrary(*outcome.loaded);
        setLoadedLibrary(true);
    }
    if (!outcome.save.ok) {
        setStorageError(writeFailure(QStringLiteral("ui.1ed9f77c6cadaff6"), outcome.save.error));
        co_return;
    }
    setStorageError(std::nullopt);
    if (saveRevision_ == revision && whole) setHasUnsavedChanges(false);
    setLastSavedAt(clock_->now());
    // Edits made while the retry ran are not in the file yet.
    if (!(library_ == outcome.written)) save();
}

QCoro::Task<> LibraryState::writeAtShutdown() {
    QPointer<LibraryState> self = this;
    if (!storageError_) {
        co_await flush();
        co_return;
    }
    // library.json could not be read at start-up: it is never overwritten, and the in-memory library
    // holds nothing of it worth keeping.
    if (!loadedLibrary_ || !hasUnsavedChanges_) co_return;
    const BackgroundStorage::Outcome regular = co_await storage_.saveLibrary(writable(library_), false);
    if (!self) co_return;
    if (regular.ok) {
        setStorageError(std::nullopt);
        setHasUnsavedChanges(false);
        setLastSavedAt(clock_->now());
        co_return;
    }
    // Keep the edits beside the library rather than lose them; library.json stays as it is.
    const QString name = QStringLiteral("library.unsaved-%1.json").arg(canonicalUuidText(freshUuid()));
    co_await storage_.writeLibraryCopy(writable(library_), name);
}

// --- deletion ---------------------------------------------------------------------------------------

QCoro::Task<bool> LibraryState::deleteLectures(QSet<QUuid> ids, DeletionSteps steps) {
    QPointer<LibraryState> self = this;
    if (deleting_ || pendingCount() != 0 || storageError_ || ids.isEmpty() || ids.size() > maxDeletionIds) {
        co_return false;
    }
    setDeleting(true);
    deletionDone_ = CancelToken::make();
    if (steps.started) steps.started();
    const bool removed = co_await performDeletion(std::move(ids), std::move(steps));
    if (self && deletionDone_) {
        deletionDone_->cancel();
        deletionDone_.reset();
    }
    co_return removed;
}

QCoro::Task<> LibraryState::deletionEnded() {
    if (!deleting_ || !deletionDone_) co_return;
    // The deletion fires this token when it ends, in every outcome.
    auto clock = clock_;
    auto done = deletionDone_;
    co_await sleepFor(*clock, 1e9, done);
}

QCoro::Task<bool> LibraryState::performDeletion(QSet<QUuid> ids, DeletionSteps steps) {
    QPointer<LibraryState> self = this;
    const qint64 revisionAtStart = saveRevision_;
    // In every outcome: the flag goes down, and edits made during the deletion are saved.
    auto finish = [self, revisionAtStart](bool result) {
        if (!self) return result;
        self->setDeleting(false);
        if (self->saveRevision_ != revisionAtStart) self->save();
        return result;
    };

    QSet<QUuid> targets;
    for (const Lecture& lecture : library_.lectures) {
        if (ids.contains(lecture.id)) targets.insert(lecture.id);
    }
    if (targets.isEmpty()) co_return finish(false);

    co_await flush();
    if (!self) co_return false;
    if (storageError_) co_return finish(false);

    // Built from the library as it is after the flush, so a change that landed during it is kept.
    const qint64 revisionBeforeWrite = saveRevision_;
    Library next = withoutTargets(library_, targets);
    bool whole = true;
    const BackgroundStorage::Outcome outcome = co_await storage_.saveLibrary(writable(next, &whole), false);
    if (!self) co_return false;
    if (!outcome.ok) {
        setStorageError(
            L10n::t(QStringLiteral("ui.029bfed0bdc4ac1c"), ModelDisplayPrivacy::userFacing(outcome.error)));
        co_return finish(false);
    }

    if (steps.beforeShown) steps.beforeShown();
    // Changes that reached the library while the write ran are applied on top of the written state
    // (the next save writes them); otherwise the written library is the library.
    if (saveRevision_ == revisionBeforeWrite) {
        setLibrary(next);
    } else {
        setLibrary(withoutTargets(library_, targets));
    }
    if (steps.shown) steps.shown();
    if (saveRevision_ == revisionBeforeWrite && whole) {
        setHasUnsavedChanges(false);
        setLastSavedAt(clock_->now());
    }
    if (steps.removed) steps.removed(targets);
    co_return finish(true);
}
