#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/LibraryStore.h"

class SegmentStore;

// The storage actor: one worker thread with its own LibraryStore on the data directory. Every library
// write of the application model runs there, one job after another, so no two library writes ever
// overlap; callers co_await an operation and resume on the thread that made this object (the GUI
// thread). Nothing here blocks the GUI thread on disk.
// The segment files of capture have a serial worker of their own: a caption's segment write and read
// never wait behind a save (and fsync) of a large library. The disk is still shared, so a segment's
// fsync can wait for the library's: a segment being written is read from its samples in memory, and its
// record need not wait for the write. Their order against the library is the callers': the library on
// disk names a segment only once its write has finished, and a segment goes only after the library
// holding its record's texts is written.
class BackgroundStorage : public QObject {
    Q_OBJECT
  public:
    // Test seams, run on the worker thread: `beforeLibraryWrite` runs right before each library write
    // and may block on a barrier or throw to make that write fail.
    struct Seams {
        std::function<void()> beforeLibraryWrite;
        // Runs right before a segment file is written, with its name; may block.
        std::function<void(const QString& name)> beforeSegmentWrite;
        // Runs right before a segment file is removed, with its name.
        std::function<void(const QString& name)> beforeSegmentDelete;
    };

    // A finished write: ok, or the failure's own description (not yet redacted).
    struct Outcome {
        bool ok = true;
        QString error;
    };

    // The storage retry as one job: optionally a load first, then a write with recovery on.
    struct RetryOutcome {
        std::optional<QString> loadError;  // the load failed: nothing was written
        std::optional<Library> loaded;     // the library read from the file (when a load was asked for)
        Library written;                   // what the write was given
        Outcome save;
    };

    explicit BackgroundStorage(const QString& directory, Seams seams = {}, QObject* parent = nullptr);
    // Finishes every job already handed over, then ends the worker thread.
    ~BackgroundStorage() override;

    const QString& directory() const { return directory_; }

    QCoro::Task<Outcome> saveLibrary(Library library, bool recoveringCorruptFile);

    // With `current` absent the library is read first (a failed read ends the job); a read library that
    // has no selection selects its first lecture. Then the library is written with recovery on.
    QCoro::Task<RetryOutcome> reloadAndSave(std::optional<Library> current);

    // Writes the library, encoded like library.json, to a new owner-only file of that name in the data
    // directory. Used when library.json itself may not be written.
    QCoro::Task<Outcome> writeLibraryCopy(Library library, QString fileName);

    // The segment files of capture, on the segment worker. Their bodies live with
    // the capture library's SegmentStore (BackgroundStorageSegments.cpp in the model library), so this
    // services library does not depend on capture.
    struct SegmentWrite {
        std::optional<QString> fileName;  // absent: the write failed
        QString error;                    // the failure's own description
    };
    // Until the write has finished, a read of its segment is answered from the samples at once.
    QCoro::Task<SegmentWrite> writeSegment(QUuid id, std::vector<float> samples);
    QCoro::Task<std::optional<QByteArray>> readSegment(QString name, qint64 maxBytes);
    QCoro::Task<> deleteSegment(QString name);

    // Runs any job on the worker thread and resumes on the owner's thread with its result. A job must not
    // throw; the operations above catch everything themselves.
    template <typename Job>
    auto run(Job job) -> QCoro::Task<std::invoke_result_t<Job&>>;

  private:
    template <typename Result>
    class JobAwaiter;

    template <typename Job>
    auto runOn(QObject* worker, Job job) -> QCoro::Task<std::invoke_result_t<Job&>>;
    static QObject* startWorker(QThread& thread, const QString& name);
    static void stopWorker(QObject* worker, QThread& thread);

    Outcome guardedSave(const Library& library, bool recoveringCorruptFile);
    // Made on first use, on the worker thread; only the worker touches it.
    SegmentStore& segmentStore();

    QString directory_;
    Seams seams_;
    std::unique_ptr<LibraryStore> store_;     // used on the worker thread only
    std::shared_ptr<SegmentStore> segments_;  // used on the segment worker's thread only
    // The samples of the segments being written, by file name; on the owner's thread only.
    QHash<QString, std::shared_ptr<const std::vector<float>>> unwrittenSegments_;
    QThread thread_;
    QObject* worker_ = nullptr;  // lives on thread_
    QThread segmentThread_;
    QObject* segmentWorker_ = nullptr;  // lives on segmentThread_
};

template <typename Result>
class BackgroundStorage::JobAwaiter {
  public:
    JobAwaiter(BackgroundStorage& storage, QObject* worker, std::function<Result()> job)
        : storage_(&storage), worker_(worker), job_(std::move(job)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto slot = result_;
        BackgroundStorage* owner = storage_;
        QMetaObject::invokeMethod(
            worker_,
            [slot, job = std::move(job_), owner, handle]() mutable {
                slot->emplace(job());
                // Resume on the owner's thread. The owner outlives every job (its destructor waits for
                // the worker); once it is deleted, Qt drops the queued continuation with it.
                QMetaObject::invokeMethod(
                    owner, [handle] { handle.resume(); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
    Result await_resume() { return std::move(**result_); }

  private:
    BackgroundStorage* storage_;
    QObject* worker_;
    std::function<Result()> job_;
    std::shared_ptr<std::optional<Result>> result_ = std::make_shared<std::optional<Result>>();
};

template <typename Job>
auto BackgroundStorage::run(Job job) -> QCoro::Task<std::invoke_result_t<Job&>> {
    return runOn(worker_, std::move(job));
}

template <typename Job>
auto BackgroundStorage::runOn(QObject* worker, Job job) -> QCoro::Task<std::invoke_result_t<Job&>> {
    using Result = std::invoke_result_t<Job&>;
    JobAwaiter<Result> awaiter(*this, worker, std::function<Result()>(std::move(job)));
    co_return co_await awaiter;
}
