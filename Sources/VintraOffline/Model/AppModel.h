#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Capture/ClassroomRecordingWriter.h"
#include "Model/AppAlerts.h"
#include "Model/AppPage.h"
#include "Model/CaptionLook.h"
#include "Model/CaptureSession.h"
#include "Model/CaptureTelemetry.h"
#include "Model/ClassroomExport.h"
#include "Model/DataDirectory.h"
#include "Model/DemoCaptions.h"
#include "Model/EngineConnection.h"
#include "Model/LectureOperations.h"
#include "Model/LibraryCounts.h"
#include "Model/LibraryState.h"
#include "Model/NoteExportController.h"
#include "Model/PlaybackController.h"
#include "Model/PreferencesState.h"
#include "Model/SheetState.h"
#include "Model/SummaryCommands.h"
#include "Captions/LiveCaptionPipeline.h"
#include "ZuvuruvUdar/ModelClock.h"
#include "Model/ModelNeighbours.h"
#include "Recognition/RecognitionQueue.h"
#include "Services/SerialExecutor.h"
#include "Services/AudioPlayback.h"
#include "Services/BackgroundStorage.h"
#include "Services/Preferences.h"
#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/LibraryStore.h"

// Everything the application model is built from. The entry passes the real services; tests pass fakes
// and a hand-driven clock. A neighbour left empty is simply never called.
struct AppModelEnvironment {
    QStringList arguments;
    std::optional<QString> directoryOverride;
    bool monitoringEnabled = true;
    DataDirectoryPlaces places = systemDataDirectoryPlaces();

    std::shared_ptr<ModelClock> clock;                      // default: the system clock
    std::function<void(const QUrl&)> systemSettingsOpener;  // opens a settings page named by an alert
    std::function<void(const QString&)> directoryOpener;    // shows a folder in the file browser
    AudioPlaybackFactory playbackFactory;                   // makes the recording player
    std::function<QStringList()> preferredLanguages;        // default: the system's list
    ObserverRegistrar observeLocaleChange;
    ObserverRegistrar observeSleep;

    std::unique_ptr<SummaryJobsPort> summaryJobs;
    std::unique_ptr<LiveTranslationPort> liveTranslation;
    std::function<std::unique_ptr<CommercePort>(const QString& directory, bool enabled)> makeCommerce;
    std::function<std::unique_ptr<UpdatesPort>(bool enabled)> makeUpdates;
    std::unique_ptr<InferenceEnginePort> backend;
    // The requests the model makes of the inference runtime; default: its HTTP client.
    InferenceRequestsFactory inference;
    std::unique_ptr<SpeechEnginePort> realtimeProcess;
    std::unique_ptr<RealtimePreviewPort> realtimePreview;
    std::unique_ptr<CapturePort> capture;
    SubtitlePanelFactory subtitlePanelFactory;
    std::shared_ptr<NoteExportIO> noteExport;
    // Added to each engine's command line by role ("inference", "speech"); tests pass "--fake" and fault
    // switches, production nothing.
    std::map<QString, QStringList> engineArguments;
    EngineTimings timings;
    // Shows the open panel for an audio file and calls back with the chosen path (never on cancel).
    std::function<void(std::function<void(const QString& path)> chosen)> chooseImportFile;
    // Holds the system awake for a capture (an idle block and a sleep-delay inhibitor); the token releases.
    std::function<ObserverToken()> holdCaptureActivity;

    BackgroundStorage::Seams storageSeams;
};

// The one application model: all application state, on the GUI thread. It is a facade: the state and the
// operations belong to the parts it owns (the library, the preferences, the sheets, the alerts, capture,
// the engines, recognition, playback, the caption look, the lecture operations, the summary commands,
// the note export, the demo captions); it builds them, gives each its view of the others, relays their
// signals as its own and forwards its calls to them, and runs the shutdown in order. Every stored
// property has a change signal that is emitted only on a real change (a NaN always counts as one; the
// list, snapshot and player fields always tell). Long work runs as coroutines kept in fields, each with a
// cancellation token; a finished task changes the model only while it is still current.
class AppModel : public QObject {
    Q_OBJECT
  public:
    explicit AppModel(AppModelEnvironment environment, QObject* parent = nullptr);
    ~AppModel() override;

    // --- stored state -------------------------------------------------------------------------------
    const Library& library() const { return libraryState_->library(); }
    // An assigned library is saved like every other change.
    void setLibrary(const Library& library);
    const Preferences& preferences() const { return preferencesState_->preferences(); }
    // The settings sheet and the subtitle view write caption fields directly, then save and refresh.
    void setPreferences(const Preferences& preferences);
    bool deleting() const { return libraryState_->deleting(); }
    AppPage page() const { return libraryState_->page(); }
    // The sidebar's lecture rows set the page directly, keeping the library search.
    void setPage(AppPage value);
    const QString& search() const { return libraryState_->search(); }
    void setSearch(const QString& search);
    bool showSettings() const { return sheets_->showSettings(); }
    void setShowSettings(bool value);
    int settingsTab() const { return sheets_->settingsTab(); }
    void setSettingsTab(int value);
    bool showAccount() const { return sheets_->showAccount(); }
    void setShowAccount(bool value);
    int accountTab() const { return sheets_->accountTab(); }
    void setAccountTab(int value);
    const std::optional<RuntimeModels>& runtimeModels() const { return runtimeModels_; }
    bool showNoteExport() const { return sheets_->showNoteExport(); }
    void setShowNoteExport(bool value);
    const std::optional<NoteExportSnapshot>& noteExportSnapshot() const { return sheets_->noteExportSnapshot(); }
    const std::optional<ClassroomExportOptions>& confirmedNoteExportFormat() const {
        return sheets_->confirmedNoteExportFormat();
    }
    bool showRename() const { return sheets_->showRename(); }
    void setShowRename(bool value);
    const QString& renameDraft() const { return sheets_->renameDraft(); }
    void setRenameDraft(const QString& value);
    const std::optional<QString>& errorMessage() const { return alerts_->errorMessage(); }
    // Every assignment, also an unchanged one, drops the settings link: set the message first.
    void setErrorMessage(const std::optional<QString>& message);
    const std::optional<QUrl>& errorSettingsURL() const { return alerts_->errorSettingsURL(); }
    void setErrorSettingsURL(const std::optional<QUrl>& url);
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(const std::optional<QString>& value);
    const std::optional<QString>& storageError() const { return libraryState_->storageError(); }
    const QString& engineStatus() const { return engines_->engineStatus(); }
    void setEngineStatus(const QString& value);
    bool engineReady() const { return engines_->engineReady(); }
    void setEngineReady(bool value);
    bool connecting() const { return engines_->connecting(); }
    void setConnecting(bool value);
    bool listening() const { return captureSession_->listening(); }
    void setListening(bool value);
    bool starting() const { return captureSession_->starting(); }
    void setStarting(bool value);
    bool stopping() const { return captureSession_->stopping(); }
    void setStopping(bool value);
    bool importing() const { return captureSession_->importing(); }
    void setImporting(bool value);
    bool preparingRecording() const { return captureSession_->preparingRecording(); }
    void setPreparingRecording(bool value);
    bool captureStartupInFlight() const { return captureSession_->captureStartupInFlight(); }
    // The recognition worker runs (it holds summaries back).
    bool recognitionRunning() const { return recognition_->running(); }
    void setCaptureStartupInFlight(bool value);
    const std::vector<SummaryCompletion>& summaryCompletions() const { return alerts_->summaryCompletions(); }
    // An assigned queue raises the alert of its head, as an arriving completion does.
    void setSummaryCompletions(std::vector<SummaryCompletion> completions);
    bool appAlertCoolingDown() const { return alerts_->coolingDown(); }
    const QString& realtimeStatus() const { return engines_->realtimeStatus(); }
    void setRealtimeStatus(const QString& value);
    const std::optional<QString>& realtimeNotice() const { return engines_->realtimeNotice(); }
    void setRealtimeNotice(const std::optional<QString>& value);
    bool hasUnsavedChanges() const { return libraryState_->hasUnsavedChanges(); }
    const std::optional<Instant>& lastSavedAt() const { return libraryState_->lastSavedAt(); }
    bool followLatest() const { return followLatest_; }
    void setFollowLatest(bool value);
    bool focusClassroom() const { return focusClassroom_; }
    void setFocusClassroom(bool value);
    bool demonstrating() const { return demo_->demonstrating(); }
    const std::optional<QUuid>& activeLectureID() const { return captureSession_->activeLectureID(); }
    void setActiveLectureID(const std::optional<QUuid>& value);
    bool subtitleVisible() const { return captionLook_->subtitleVisible(); }
    bool playbackFollow() const { return playback_->follow(); }
    void setPlaybackFollow(bool value);
    double playbackRate() const { return playback_->rate(); }
    // Kept within 0.5 to 2.0; a value outside (or not finite) is undone, and the player keeps its rate.
    void setPlaybackRate(double rate);
    const std::optional<QString>& playbackRecordingFile() const { return playback_->recordingFile(); }
    bool playbackLoaded() const { return playback_->loaded(); }
    const std::optional<QUuid>& playingID() const { return playback_->playingID(); }
    double playbackPosition() const { return playback_->position(); }
    double playbackDuration() const { return playback_->duration(); }
    bool isPlaying() const { return playback_->isPlaying(); }
    bool summaryTab() const { return summaryTab_; }
    void setSummaryTab(bool value);
    const QString& dataDirectory() const { return dataDirectory_; }
    qint64 saveRevision() const { return libraryState_->saveRevision(); }
    bool connectionRestored() const { return connectionRestored_; }
    bool canRestoreConnection() const { return canRestoreConnection_; }
    qint64 captionAppearanceRevision() const { return captionLook_->revision(); }
    bool shuttingDown() const { return shuttingDown_; }
    bool loadedLibrary() const { return libraryState_->loadedLibrary(); }
    bool previewMode() const { return previewMode_; }
    const std::optional<QUuid>& demoToken() const { return demo_->token(); }

    // Parts and collaborators, fixed at construction.
    LibraryState& libraryState() { return *libraryState_; }
    const LibraryState& libraryState() const { return *libraryState_; }
    CaptureSession& captureSession() { return *captureSession_; }
    EngineConnection& engineConnection() { return *engines_; }
    LiveCaptions& captions() { return liveCaptions_.captions(); }
    CaptureTelemetry& telemetry() { return telemetry_; }
    BackgroundStorage& backgroundStorage() { return *backgroundStorage_; }
    ModelClock& clock() { return *clock_; }
    SummaryJobsPort* summaryJobs() { return summaryJobs_.get(); }
    LiveTranslationPort* liveTranslation() { return liveCaptions_.translation(); }
    CommercePort* commerce() { return commerce_.get(); }
    UpdatesPort* updates() { return updates_.get(); }
    PlaybackController& playback() { return *playback_; }
    SheetState& sheets() { return *sheets_; }
    AudioPlayback* player() { return playback_->player(); }
    SubtitlePanelPort* subtitlePanel() { return captionLook_->panel(); }

    // --- derived state ------------------------------------------------------------------------------
    // The library's counts, lists and look-ups are kept between reads until the library, the page or the
    // search changes (views read them on every render); the references stay valid until then. An edit of
    // one record renews only what follows from that record.
    bool captureBusy() const;
    int pendingCount() const;
    int completedCount() const;
    int totalImportantCount() const;
    // One lecture's record counts; zero for an id the library does not hold.
    LibraryCounts::Counts lectureCounts(const QUuid& lectureID) const;
    std::optional<Lecture> selected() const;
    std::optional<Lecture> active() const;
    QStringList availableRecordings() const;
    QString playbackFileChoice() const;
    const std::vector<Lecture>& visibleLectures() const;
    const std::vector<Transcript>& visibleRecords() const;
    double currentDuration() const;
    bool ownsBackend() const;
    bool noteExportHasSummary() const;
    bool canChangeClassroomLanguage() const;

    // --- alerts -------------------------------------------------------------------------------------
    bool canPresentSummaryAlert() const;
    bool appAlertPresented() const;
    QString appAlertTitle() const;
    QString appAlertMessage() const;
    void dismissAppAlert();

    // Where a segment sits in the capture's recording.
    using RecordingPlace = LibraryState::RecordingPlace;

    // --- preferences and persistence ----------------------------------------------------------------
    void savePreferences();
    void save();
    QCoro::Task<> flushPersistence();
    QCoro::Task<> retryStorage();

    // --- lectures -----------------------------------------------------------------------------------
    void newLecture();
    void addDemo();
    void select(const Lecture& lecture);
    void navigate(AppPage page);
    void reconcileSelection();
    void updateSelected(const std::function<void(Lecture&)>& change);
    void updateRecord(const QUuid& lectureID, const QUuid& recordID,
                      const std::function<void(Transcript&)>& change);
    void toggleImportant(const Transcript& record);
    void updateClassroomLanguage(LectureLanguage language, bool source);
    void rename();
    void commitRename();
    void setInterfaceLanguage(InterfaceLanguage language);
    // Appends a pending record for a captured segment and saves.
    void enqueue(const QUuid& segmentID, double segmentOffset, double segmentDuration, const QUuid& lectureID,
                 const std::optional<RecordingPlace>& recording, double base,
                 std::optional<QString> audioFile = std::nullopt);
    QCoro::Task<bool> deleteLectures(QSet<QUuid> ids);

    // --- note export --------------------------------------------------------------------------------
    void copyNotes();
    void exportNotes();
    void confirmNoteExport(const ClassroomExportOptions& options);
    // Run once the export sheet has closed: with confirmed options, starts the export (destination, then
    // the file); otherwise only clears the snapshot.
    void finishNoteExport();
    // An export asks for its destination or writes its file; a second one does not start meanwhile.
    bool noteExportRunning() const { return noteExports_->running(); }

    // --- playback -----------------------------------------------------------------------------------
    void play(const Transcript& record);
    void seekRecording(const Transcript& record);
    void playSegment(const Transcript& record);
    void toggleRecordingPlayback();
    void resumePlayback();
    void pausePlayback();
    void stopPlayback();
    void seek(double seconds);
    // Loads a recording of the data directory's "Recordings" folder into a new player without starting it
    // (nothing when it is already the loaded recording). False with the failure's own text in `error`:
    // "ui.005f9981c57b2d18" for a missing file or a name that is no recording name, else the player's.
    bool loadRecording(const QString& file, QString* error);
    // Turns the selected lecture's unmerged recording pieces into playable files, holding captureBusy
    // meanwhile; a preparation already running is waited for first. A failure goes to errorMessage.
    QCoro::Task<> prepareRecordingForPlayback();

    // --- subtitles and caption appearance -----------------------------------------------------------
    void toggleSubtitles();
    void setCaptionFontSize(double size);
    void setCaptionBackgroundOpacity(double opacity);
    // sRGB components; alpha is not stored. A colour without an sRGB form never reaches here.
    void setCaptionTextColor(double red, double green, double blue);
    void setCaptionDisplayContent(CaptionDisplayContent content);
    void refreshCaptionAppearance();
    void openDataDirectory();

    // --- demo captions ------------------------------------------------------------------------------
    void toggleDemoCaptions();
    void stopDemoCaptions();

    // --- engines and shutdown -----------------------------------------------------------------------
    // The one-time restore when the main window shows.
    void restoreConnectionIfNeeded();
    // Starts (or attaches to) the inference runtime, waits for its health and warms it up.
    void connectEngines(bool startProcess, bool restoring);
    void disconnectEngines();
    void startRealtimeIfConfigured();
    const QString& realtimeAddress() const { return engines_->realtimeAddress(); }
    const QByteArray& realtimeKey() const { return engines_->realtimeKey(); }
    QCoro::Task<> shutdown();
    // The locale-change and sleep notifications.
    void handleLocaleChange();
    QCoro::Task<> handleWillSleep();

    // --- capture, recognition, import -----------------------------------------------------------------
    void toggleCapture();
    QCoro::Task<> startCapture();
    QCoro::Task<> stopCapture();
    void showScreenPermissionAlert();
    const std::optional<QString>& recordingFile() const { return captureSession_->recordingFile(); }
    const std::optional<QUuid>& captureLectureID() const { return captureSession_->captureLectureID(); }
    void processQueue();
    void cancelRecognition();
    void retry(const Transcript& record);
    void importAudio();
    // Imports the file into the lecture (what importAudio starts once a file is chosen).
    void importFile(const QString& path, const QUuid& lectureID);

    // --- gates and summaries --------------------------------------------------------------------------
    bool requireAIFeatureReady();
    void generateSummary();
    void cancelSummary();

  signals:
    // The library's shape changed: lectures, their fields, the selection, records added or removed.
    void libraryChanged();
    // One record changed in place (its texts, state, marks or files); libraryChanged does not tell it.
    void recordChanged(const QUuid& lectureID, const QUuid& recordID);
    void preferencesChanged();
    void deletingChanged();
    void pageChanged();
    void searchChanged();
    void showSettingsChanged();
    void settingsTabChanged();
    void showAccountChanged();
    void accountTabChanged();
    void runtimeModelsChanged();
    void showNoteExportChanged();
    void noteExportSnapshotChanged();
    void confirmedNoteExportFormatChanged();
    void noteExportRunningChanged();
    void showRenameChanged();
    void renameDraftChanged();
    void errorMessageChanged();
    void errorSettingsURLChanged();
    void noticeChanged();
    void storageErrorChanged();
    void engineStatusChanged();
    void engineReadyChanged();
    void connectingChanged();
    void listeningChanged();
    void startingChanged();
    void stoppingChanged();
    void importingChanged();
    void preparingRecordingChanged();
    void captureStartupInFlightChanged();
    void summaryCompletionsChanged();
    void appAlertCoolingDownChanged();
    void realtimeStatusChanged();
    void realtimeNoticeChanged();
    void hasUnsavedChangesChanged();
    void lastSavedAtChanged();
    void followLatestChanged();
    void focusClassroomChanged();
    void demonstratingChanged();
    void activeLectureIDChanged();
    void subtitleVisibleChanged();
    void playbackFollowChanged();
    void playbackRateChanged();
    void playbackRecordingFileChanged();
    void playbackLoadedChanged();
    void playingIDChanged();
    void playbackPositionChanged();
    void playbackDurationChanged();
    void isPlayingChanged();
    void playerChanged();
    void summaryTabChanged();
    void saveRevisionChanged();
    void connectionRestoredChanged();
    void captionAppearanceRevisionChanged();
    void shuttingDownChanged();
    void loadedLibraryChanged();
    void demoTokenChanged();
    void ownsBackendChanged();
    void realtimeAddressChanged();
    void recordingFileChanged();

  private:
    template <typename T>
    void assign(T& field, const T& value, void (AppModel::*signal)());
    void setShuttingDown(bool value);

    // start-up
    void connectLibraryState();
    CaptureSession::Hooks captureHooks();
    EngineConnection::Hooks engineHooks();
    void connectEngineConnection();
    void connectCaptureSession();
    void connectSheets();
    void connectDemo();
    void loadPreferencesAtStartup(bool servicesEnabled);
    void selectInterfaceLanguage();
    void installHooks();

    // lectures, summaries, caption look
    LectureOperations::Hooks lectureHooks();
    SummaryCommands::Context summaryContext();
    CaptionLook::Context captionLookContext(SubtitlePanelFactory factory);
    void connectCaptionLook();

    // alerts
    void connectAlerts();

    // playback
    PlaybackController::Context playbackContext(AudioPlaybackFactory factory);
    void connectPlayback();

    // note export
    NoteExportController::Context noteExportContext(std::shared_ptr<NoteExportIO> io);

    // engines
    bool hasMemoryForModels();

    // live captions
    void configureRealtime();
    void wireLiveCaptions();
    void handleLiveEvents(const std::vector<LiveAudioEvent>& events);

    // recognition
    RecognitionQueue::Context recognitionContext();
    void settleDrafts(const QUuid& id);


    QStringList preferredLanguages() const;

    // Fixed collaborators.
    std::shared_ptr<ModelClock> clock_;
    std::function<void(const QString&)> directoryOpener_;
    std::function<QStringList()> preferredLanguages_;
    std::unique_ptr<SummaryJobsPort> summaryJobs_;
    CaptureTelemetry telemetry_;
    LiveCaptionPipeline liveCaptions_;
    std::unique_ptr<CommercePort> commerce_;
    std::unique_ptr<UpdatesPort> updates_;
    QString dataDirectory_;
    std::unique_ptr<BackgroundStorage> backgroundStorage_;
    std::unique_ptr<LibraryState> libraryState_;
    std::unique_ptr<PlaybackController> playback_;
    std::unique_ptr<SheetState> sheets_ = std::make_unique<SheetState>();
    std::unique_ptr<DemoCaptions> demo_;
    std::unique_ptr<NoteExportController> noteExports_;
    std::unique_ptr<AppAlerts> alerts_;
    bool previewMode_ = false;

    // Observed state.
    std::unique_ptr<PreferencesState> preferencesState_;
    std::optional<RuntimeModels> runtimeModels_;
    ObserverToken sleepObserver_;
    ObserverToken localeObserver_;
    std::optional<QString> notice_;
    bool followLatest_ = true;
    bool focusClassroom_ = true;
    bool summaryTab_ = false;
    bool connectionRestored_ = false;
    bool canRestoreConnection_ = false;
    // The subtitle window and the caption appearance.
    std::unique_ptr<CaptionLook> captionLook_;
    bool shuttingDown_ = false;

    // The engines; made before the capture session, whose start asks them about memory.
    std::unique_ptr<EngineConnection> engines_;

    // Capture, import and the recordings; made once the library is there.
    std::unique_ptr<CaptureSession> captureSession_;

    // Recognition.
    InferenceRequestsFactory inference_;
    std::unique_ptr<RecognitionQueue> recognition_;

    // The commands that span the parts above.
    std::unique_ptr<LectureOperations> lectures_;
    std::unique_ptr<SummaryCommands> summaries_;
};

// Defined here, not in AppModel.cpp: the model's other translation units (capture, connection, ...)
// instantiate it too.
template <typename T>
void AppModel::assign(T& field, const T& value, void (AppModel::*signal)()) {
    if (field == value) return;
    field = value;
    emit(this->*signal)();
}
