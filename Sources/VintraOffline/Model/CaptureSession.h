#pragma once
// The capture side of the model: a live capture's start and stop on the capture thread, the ordered
// relay of its events to the GUI thread (those that come before the start completes are held), each
// segment's way to disk and into a pending record with its place in the recording, the import of an
// audio file, the recovery of recordings left unfinished and the preparation of a lecture's recordings
// for playback.
//
// It owns the capture port, the capture and import threads and the flags the views read (listening,
// starting, stopping, importing, preparing, the start in flight, the active lecture, the recording).
// What belongs to other parts comes in through the context and the hooks; every hook is called on the
// GUI thread, and the owner outlives the session. GUI thread only.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Capture/ClassroomRecordingWriter.h"
#include "Model/CaptureTelemetry.h"
#include "Model/LibraryState.h"
#include "Model/ModelNeighbours.h"
#include "Services/BackgroundStorage.h"
#include "Services/Preferences.h"
#include "Services/SerialExecutor.h"
#include "ZuvuruvUdar/ModelClock.h"

struct CaptureRelay;

class CaptureSession final : public QObject {
    Q_OBJECT
  public:
    using RecordingPlace = LibraryState::RecordingPlace;

    // Fixed collaborators.
    struct Context {
        LibraryState& library;
        BackgroundStorage& storage;  // the segment files and the recordings' finish
        std::shared_ptr<ModelClock> clock;
        CaptureTelemetry& telemetry;
        QString dataDirectory;
        std::unique_ptr<CapturePort> capture;
        // Shows the open panel for an audio file and calls back with the chosen path (never on cancel).
        std::function<void(std::function<void(const QString& path)> chosen)> chooseImportFile;
        // Holds the system awake for a capture; the token releases.
        std::function<ObserverToken()> holdCaptureActivity;
    };

    // What the session asks of the rest of the model.
    struct Hooks {
        std::function<const Preferences&()> preferences;
        std::function<bool()> shuttingDown;
        // The machine has the memory the local models need; tells the user itself when not.
        std::function<bool()> hasMemoryForModels;
        std::function<quint64()> physicalMemory;
        std::function<bool()> engineReady;
        std::function<void()> stopPlayback;
        std::function<void()> stopDemoCaptions;
        std::function<void()> interruptSummaries;  // foreground work begins
        std::function<void(const QString& message)> error;
        std::function<void()> screenPermissionDenied;
        std::function<void(const QString& name)> recordEvent;  // a named event for diagnostics
        // The capture has started: the live captions are pointed at the engines.
        std::function<void()> configureLive;
        std::function<void(const std::vector<LiveAudioEvent>& events)> live;
        std::function<void()> processQueue;  // new pending records wait
        std::function<void(const QUuid& id)> settle;  // the record's drafts are done with
    };

    CaptureSession(Context context, Hooks hooks, QObject* parent = nullptr);
    // Only releases: audio still on its way is dropped, a running import step is waited for (bounded).
    ~CaptureSession() override;

    // --- state ----------------------------------------------------------------------------------------
    bool listening() const { return listening_; }
    void setListening(bool value);
    bool starting() const { return starting_; }
    void setStarting(bool value);
    bool stopping() const { return stopping_; }
    void setStopping(bool value);
    bool importing() const { return importing_; }
    void setImporting(bool value);
    bool preparingRecording() const { return preparingRecording_; }
    void setPreparingRecording(bool value);
    bool captureStartupInFlight() const { return captureStartupInFlight_; }
    void setCaptureStartupInFlight(bool value);
    const std::optional<QUuid>& activeLectureID() const { return activeLectureID_; }
    void setActiveLectureID(const std::optional<QUuid>& value);
    const std::optional<QString>& recordingFile() const { return recordingFile_; }
    const std::optional<QUuid>& captureLectureID() const { return captureLectureID_; }
    // Any of the flags above is up: no second capture, import or preparation starts.
    bool busy() const;

    // --- capture --------------------------------------------------------------------------------------
    void toggle();
    QCoro::Task<> start();
    QCoro::Task<> stop();

    // --- import ---------------------------------------------------------------------------------------
    void importAudio();
    void importFile(const QString& path, const QUuid& lectureID);
    // Shutdown: the running import ends between its blocks.
    void cancelImport();

    // --- recordings -----------------------------------------------------------------------------------
    // Once at start-up, before the library is read: finishes the recordings a capture left in pieces.
    void recoverRecordingsAtStartup();
    QCoro::Task<> prepareRecordingForPlayback();

  signals:
    void listeningChanged();
    void startingChanged();
    void stoppingChanged();
    void importingChanged();
    void preparingRecordingChanged();
    void captureStartupInFlightChanged();
    void activeLectureIDChanged();
    void recordingFileChanged();

  private:
    template <typename T>
    void assign(T& field, const T& value, void (CaptureSession::*signal)());

    QCoro::Task<> runToggle();
    void handleCaptureEvent(qint64 generation, AudioCaptureEvent event);
    QCoro::Task<> storeSegment(CapturedSegment segment, QUuid lectureID, double base,
                               std::optional<RecordingPlace> place);
    void enqueueFailed(const CapturedSegment& segment, const QUuid& lectureID, double base,
                       const std::optional<RecordingPlace>& place, const QString& error);
    // A segment whose write failed after its record was made.
    void segmentLost(const QUuid& recordID, const QUuid& lectureID, const QString& error);
    std::optional<RecordingPlace> recordingPlace(double captureSeconds);
    QCoro::Task<> waitForCaptureDrain();
    void releaseDrainIfIdle();
    QCoro::Task<> finishRecording();
    QCoro::Task<> runStartupRecovery();
    QCoro::Task<> runImport(QString path, QUuid lectureID, std::shared_ptr<CancelToken> token);
    void releaseImportThread();

    Context context_;
    Hooks hooks_;

    bool listening_ = false;
    bool starting_ = false;
    bool stopping_ = false;
    bool importing_ = false;
    bool preparingRecording_ = false;
    bool captureStartupInFlight_ = false;
    std::optional<QUuid> activeLectureID_;
    std::optional<QString> recordingFile_;

    // The capture. The thread is declared after the port, so it ends before the port goes.
    std::unique_ptr<SerialExecutor> captureThread_;
    ObserverToken captureActivity_;
    std::optional<QCoro::Task<>> captureToggleTask_;
    qint64 captureStartGeneration_ = 0;
    qint64 captureEventGeneration_ = 0;
    std::optional<QUuid> captureLectureID_;
    double captureBase_ = 0;
    double captureRecordingBase_ = 0;  // a capture's recording starts with it, so places need no shift
    std::shared_ptr<ClassroomRecordingWriter> recordingWriter_;
    int pendingSegmentWrites_ = 0;
    bool captureFinished_ = true;
    std::shared_ptr<CancelToken> captureDrained_;
    std::shared_ptr<CancelToken> captureStartSettled_;
    std::deque<AudioCaptureEvent> heldCaptureEvents_;  // arrived before the start completed
    bool captureEventsOpen_ = false;
    std::shared_ptr<CaptureRelay> captureRelay_;
    std::optional<QCoro::Task<>> segmentTask_;
    std::optional<QCoro::Task<>> recoveryTask_;
    double lastMeterDuration_ = 0;

    // The preparation for playback.
    std::shared_ptr<CancelToken> preparationDone_;  // fired when the running preparation ends

    // The import.
    std::optional<QCoro::Task<>> importTask_;
    std::shared_ptr<CancelToken> importCancel_;
    std::unique_ptr<SerialExecutor> importThread_;
};
