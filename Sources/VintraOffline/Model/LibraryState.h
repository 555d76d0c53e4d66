#pragma once
// The lecture library as the model holds it: the lectures and the selection, the page and the search that
// filter them, the counts and lists derived from them, and the library's way to disk (the debounced save,
// the flush, the storage retry, the last write at shutdown and the deletion of lectures).
//
// Two change signals: `libraryChanged` for a change of the library's shape (lectures added, removed or
// edited, the selection, records added), `recordChanged` for an edit of one record in place. A view that
// lists records redraws only the row of the record named; the counts and lists derived here follow that
// record's lecture alone, so an edit costs the same in a library of any size.
//
// The derived values are kept between reads until a change makes them stale; the references they return
// stay valid until the next change of the library, the page or the search. GUI thread only. It is also the
// library the recognition worker reads and writes.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Model/AppPage.h"
#include "Model/LibraryCounts.h"
#include "Recognition/RecognitionLibrary.h"
#include "ZuvuruvUdar/ModelClock.h"
#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/Library.h"

class BackgroundStorage;
class LibraryStore;

class LibraryState final : public QObject, public RecognitionLibrary {
    Q_OBJECT
  public:
    // What a deletion does beside the library, at its fixed points.
    struct DeletionSteps {
        std::function<void()> started;                     // the flag is up, nothing written yet
        std::function<void()> beforeShown;                 // the next library is written, not yet shown
        std::function<void()> shown;                       // the next library is the library
        std::function<void(const QSet<QUuid>&)> removed;   // the ids of the lectures that went
    };

    // Where a segment sits in its capture's recording.
    struct RecordingPlace {
        QString file;
        double offset = 0;
    };

    LibraryState(std::shared_ptr<ModelClock> clock, BackgroundStorage& storage, QObject* parent = nullptr);
    ~LibraryState() override;

    // --- state ----------------------------------------------------------------------------------------
    const Library& library() const override { return library_; }
    AppPage page() const { return page_; }
    void setPage(AppPage page);
    const QString& search() const { return search_; }
    void setSearch(const QString& search);
    const std::optional<QString>& storageError() const override { return storageError_; }
    bool hasUnsavedChanges() const { return hasUnsavedChanges_; }
    const std::optional<Instant>& lastSavedAt() const { return lastSavedAt_; }
    qint64 saveRevision() const { return saveRevision_; }
    // library.json was read (at start-up or by the storage retry).
    bool loadedLibrary() const { return loadedLibrary_; }
    bool deleting() const { return deleting_; }

    // --- derived --------------------------------------------------------------------------------------
    int pendingCount() const override;
    int pendingCountOf(const QUuid& lectureID) const override { return lectureCounts(lectureID).pending; }
    int completedCount() const;
    int totalImportantCount() const;
    // One lecture's record counts; zero for an id the library does not hold.
    LibraryCounts::Counts lectureCounts(const QUuid& lectureID) const;
    const Lecture* selectedLecture() const;
    const Lecture* lecture(const QUuid& id) const;
    const Transcript* record(const QUuid& lectureID, const QUuid& recordID) const;
    // The selected lecture's recordings: its recording files, then those its records name, each once.
    const QStringList& availableRecordings() const;
    // The lectures the page and the search let through, newest first.
    const std::vector<Lecture>& visibleLectures() const;
    // The selected lecture's records the page and the search let through, in order.
    const std::vector<Transcript>& visibleRecords() const;

    // --- changes --------------------------------------------------------------------------------------
    // The ones named after the model's operations save (a debounced request); the others only change.
    void setLibrary(const Library& library);
    void setSelectedID(const std::optional<QUuid>& id);
    // Puts `lecture` first and selects it.
    void insertSelected(const Lecture& lecture);
    // Changes one lecture by id and saves; false (and nothing saved) when it is gone.
    bool changeLecture(const QUuid& lectureID, const std::function<void(Lecture&)>& change);
    // Changes the selected lecture and saves; nothing while a deletion runs or with no selection.
    void changeSelectedLecture(const std::function<void(Lecture&)>& change);
    // Turns the mark of one of the selected lecture's records over; nothing with no selection.
    void toggleImportant(const QUuid& recordID);
    // Changes one record in place and saves; tells recordChanged when the record really changed. Nothing
    // when the lecture is gone; a save alone when the record is.
    void updateRecord(const QUuid& lectureID, const QUuid& recordID,
                      const std::function<void(Transcript&)>& change) override;
    // Appends a pending record for a captured segment and saves; nothing when the lecture is gone.
    void enqueue(const QUuid& segmentID, double segmentOffset, double segmentDuration, const QUuid& lectureID,
                 const std::optional<RecordingPlace>& recording, double base, std::optional<QString> audioFile);
    // Fails every pending record with `error` (the caller saves); the ids of the records it failed.
    std::vector<QUuid> failPending(const QString& error) override;
    // A record's segment is on its way to disk: until segmentWritten, the library is written without
    // that segment's name, so the file never names a segment that a crash could leave unwritten.
    void segmentWriting(const QUuid& lectureID, const QUuid& recordID);
    // The segment's write has ended and the library is written whole again; saves. A write that failed
    // is the caller's to take out of the record first.
    void segmentWritten(const QUuid& recordID);

    // --- persistence ----------------------------------------------------------------------------------
    // Reads library.json: records that were pending when the last run ended fail as interrupted; a file
    // that cannot be read raises the storage error and is never overwritten.
    void loadAtStartup(const LibraryStore& store);
    // Selects the first lecture when the selection names none of them.
    void reconcileSelectionAtStartup();
    void save() override;
    QCoro::Task<> flush() override;
    QCoro::Task<> retryStorage();
    QCoro::Task<> writeAtShutdown();
    // Drops the debounced request still waiting (shutdown writes once at its end instead).
    void cancelSave();

    // --- deletion -------------------------------------------------------------------------------------
    // Writes the library without the lectures of `ids` first, then shows it; false when nothing was
    // removed. Refused (false at once) while a deletion runs, with pending records, a storage error, no
    // ids or more than 5,000.
    QCoro::Task<bool> deleteLectures(QSet<QUuid> ids, DeletionSteps steps);
    // Resumes once the running deletion has ended (at once when none runs).
    QCoro::Task<> deletionEnded();

  signals:
    void libraryChanged();
    void recordChanged(const QUuid& lectureID, const QUuid& recordID);
    void pageChanged();
    void searchChanged();
    void storageErrorChanged();
    void hasUnsavedChangesChanged();
    void lastSavedAtChanged();
    void saveRevisionChanged();
    void deletingChanged();
    void loadedLibraryChanged();

  private:
    template <typename T>
    void assign(T& field, const T& value, void (LibraryState::*signal)());
    void setStorageError(const std::optional<QString>& value);
    void setHasUnsavedChanges(bool value);
    void setLastSavedAt(const std::optional<Instant>& value);
    void setSaveRevision(qint64 value);
    void setDeleting(bool value);
    void setLoadedLibrary(bool value);
    qsizetype indexOf(const QUuid& lectureID) const;
    // Drops the kept values the change of the library, the page or the search makes stale; the setters
    // call it before they tell, so every reader sees fresh values.
    void derivedChanged(bool libraryToo);
    // Keeps the derived values right after one record of `lecture` changed in place.
    void recordDerivedChanged(const Lecture& lecture, const Transcript& record);
    bool filtersRecords() const;
    const LibraryCounts& counts() const;
    // The library as it may go to disk: the records whose segments are still being written without
    // their names. `whole` tells whether that is the library itself.
    Library writable(const Library& library, bool* whole = nullptr) const;
    QCoro::Task<> debouncedSave(qint64 revision, std::shared_ptr<CancelToken> token);
    QCoro::Task<bool> performDeletion(QSet<QUuid> ids, DeletionSteps steps);

    std::shared_ptr<ModelClock> clock_;
    BackgroundStorage& storage_;

    Library library_;
    AppPage page_ = AppPage::live;
    QString search_;
    std::optional<QString> storageError_;
    bool hasUnsavedChanges_ = false;
    std::optional<Instant> lastSavedAt_;
    qint64 saveRevision_ = 0;
    bool loadedLibrary_ = false;
    bool deleting_ = false;
    std::shared_ptr<CancelToken> deletionDone_;  // fired when the running deletion ends
    std::optional<QCoro::Task<>> saveTask_;
    std::shared_ptr<CancelToken> saveCancel_;
    QHash<QUuid, QUuid> unwrittenSegments_;  // record id -> its lecture's id, while its segment is written

    // Derived values kept between reads (see derivedChanged).
    mutable LibraryCounts counts_;
    mutable bool countsStale_ = true;
    mutable std::optional<qsizetype> selectedIndex_;  // -1: no selected lecture in the library
    mutable std::optional<QStringList> availableRecordings_;
    mutable std::optional<std::vector<Lecture>> visibleLectures_;
    mutable std::optional<std::vector<Transcript>> visibleRecords_;
};
