#pragma once
// The one recognition worker. It takes the library's pending records in library order; for each it reads
// the segment, asks the inference runtime (one connection per run, opened again when the address
// changes) and stores the texts; the segment is deleted and its name dropped from the record only once a
// library write holds the texts, beside the next record's recognition (the records recognised during one
// write share the next). A missing segment, a missing engine or a failed request fails the record; a record is
// never lost. While a connection attempt runs the worker waits; it never waits for an engine. Live
// translation is paused while a record is recognised, and each record's drafts are settled after it.
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Recognition/RecognitionLibrary.h"
#include "Services/InferenceRequestsPort.h"
#include "ZuvuruvUdar/ModelClock.h"

class BackgroundStorage;

class RecognitionQueue final {
  public:
    // What the worker reads and calls beside the library; every hook is called on the GUI thread.
    struct Context {
        RecognitionLibrary& library;
        BackgroundStorage& storage;  // the segment files
        std::shared_ptr<ModelClock> clock;
        InferenceRequestsFactory inference;
        std::function<bool()> engineReady;
        std::function<bool()> connecting;
        std::function<bool()> shuttingDown;
        std::function<QString()> address;  // the inference runtime's base address
        std::function<void(bool paused)> pauseLiveTranslation;
        std::function<void(const QUuid& id)> settle;  // the record's drafts are done with
    };

    explicit RecognitionQueue(Context context);
    ~RecognitionQueue();
    RecognitionQueue(const RecognitionQueue&) = delete;
    RecognitionQueue& operator=(const RecognitionQueue&) = delete;

    // Starts the worker unless it runs or shutdown has begun.
    void process();
    // Stops the worker; every pending record fails as cancelled, its drafts settled, and the library saves.
    void cancel();
    // Shutdown: stops the worker and leaves the records as they are (the next start fails the pending ones).
    void stop();
    // Makes a record pending again, for the next run of the worker.
    void retry(const QUuid& lectureID, const QUuid& recordID);
    bool running() const { return running_; }

  private:
    QCoro::Task<> run(std::shared_ptr<CancelToken> token);
    void fail(const QUuid& lectureID, const QUuid& id, const QString& message);
    void releaseSegment(const QUuid& lectureID, const QUuid& recordID, const QString& file);
    QCoro::Task<> releaseSegments();

    Context context_;
    bool running_ = false;
    std::optional<QCoro::Task<>> task_;
    std::shared_ptr<CancelToken> cancel_;
    struct SegmentRelease {
        QUuid lectureID, recordID;
        QString file;
    };
    std::vector<SegmentRelease> segmentReleases_;  // recognised records whose segment files may go
    std::optional<QCoro::Task<>> segmentReleaseTask_;
    bool releasingSegments_ = false;
    // Lives as long as the queue: a run that resumes after the queue has gone finds it expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
