#include "Model/AppModel.h"
#include "Model/ClientInferenceRequests.h"
#include "Model/DerivedValues.h"

#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

QCoro::Task<HookOutcome> cancelledHook() {
    co_return HookFailure{true, {}};
}
QCoro::Task<HookOutcome> finishedHook() {
    co_return std::nullopt;
}

}  // namespace

AppModel::AppModel(AppModelEnvironment environment, QObject* parent)
    : QObject(parent),
      clock_(environment.clock ? environment.clock : std::shared_ptr<ModelClock>(makeSystemModelClock())),
      directoryOpener_(std::move(environment.directoryOpener)),
      preferredLanguages_(std::move(environment.preferredLanguages)),
      summaryJobs_(std::move(environment.summaryJobs)),
      liveCaptions_(std::move(environment.realtimePreview), std::move(environment.liveTranslation)) {
    connectSheets();
    SheetState* sheets = sheets_.get();
    alerts_ = std::make_unique<AppAlerts>(AppAlerts::Context{clock_, std::move(environment.systemSettingsOpener),
                                                             [sheets] { return sheets->noneShown(); }});
    connectAlerts();
    demo_ = std::make_unique<DemoCaptions>(clock_, liveCaptions_.captions());
    connectDemo();
    captionLook_ = std::make_unique<CaptionLook>(captionLookContext(std::move(environment.subtitlePanelFactory)));
    connectCaptionLook();
    inference_ = environment.inference ? std::move(environment.inference) : &openClientInferenceRequests;
    engines_ = std::make_unique<EngineConnection>(
        EngineConnection::Context{clock_, std::move(environment.backend), std::move(environment.realtimeProcess),
                                  std::move(environment.engineArguments), environment.timings, inference_},
        engineHooks());
    connectEngineConnection();

    const DataDirectoryChoice choice =
        settleDataDirectory(environment.arguments, environment.directoryOverride, environment.places);
    previewMode_ = choice.previewMode;
    dataDirectory_ = choice.path;
    preferencesState_ = std::make_unique<PreferencesState>(dataDirectory_, [this](const QString& message) {
        setErrorMessage(message);
    });
    connect(preferencesState_.get(), &PreferencesState::changed, this, &AppModel::preferencesChanged);
    // A save killed midway leaves its whole temporary copy behind; nothing writes here yet.
    removeTemporaryLeftovers(dataDirectory_);
    backgroundStorage_ =
        std::make_unique<BackgroundStorage>(dataDirectory_, std::move(environment.storageSeams));
    libraryState_ = std::make_unique<LibraryState>(clock_, *backgroundStorage_);
    connectLibraryState();
    noteExports_ = std::make_unique<NoteExportController>(noteExportContext(std::move(environment.noteExport)));
    connect(noteExports_.get(), &NoteExportController::runningChanged, this, &AppModel::noteExportRunningChanged);
    playback_ = std::make_unique<PlaybackController>(playbackContext(std::move(environment.playbackFactory)));
    connectPlayback();
    captureSession_ = std::make_unique<CaptureSession>(
        CaptureSession::Context{*libraryState_, *backgroundStorage_, clock_, telemetry_, dataDirectory_,
                                std::move(environment.capture), std::move(environment.chooseImportFile),
                                std::move(environment.holdCaptureActivity)},
        captureHooks());
    connectCaptureSession();
    recognition_ = std::make_unique<RecognitionQueue>(recognitionContext());
    lectures_ = std::make_unique<LectureOperations>(LectureOperations::Context{*libraryState_, *sheets_, clock_},
                                                    lectureHooks());
    summaries_ = std::make_unique<SummaryCommands>(summaryContext());
    if (environment.makeCommerce)
        commerce_ = environment.makeCommerce(dataDirectory_, choice.servicesEnabled);
    if (environment.makeUpdates) updates_ = environment.makeUpdates(choice.servicesEnabled);
    captureSession_->recoverRecordingsAtStartup();

    libraryState_->loadAtStartup(LibraryStore(dataDirectory_));
    loadPreferencesAtStartup(choice.servicesEnabled);
    selectInterfaceLanguage();
    if (environment.observeLocaleChange) {
        QPointer<AppModel> self = this;
        localeObserver_ = environment.observeLocaleChange([self] {
            if (self) self->handleLocaleChange();
        });
    }
    libraryState_->reconcileSelectionAtStartup();
    installHooks();
    if (environment.monitoringEnabled && environment.observeSleep) {
        QPointer<AppModel> self = this;
        sleepObserver_ = environment.observeSleep([self] {
            if (self) self->handleWillSleep();
        });
    }
    if (previewMode_) {
        addDemo();
    } else if (library().lectures.empty() && !storageError()) {
        newLecture();
    }
    if (environment.monitoringEnabled) engines_->startMonitor();
}

// Destruction only releases: orderly termination is shutdown(). Audio still on its way is dropped.
AppModel::~AppModel() = default;

// --- start-up ---------------------------------------------------------------------------------------

// The library's signals are the model's: a view may listen to either.
void AppModel::connectLibraryState() {
    LibraryState* state = libraryState_.get();
    connect(state, &LibraryState::libraryChanged, this, &AppModel::libraryChanged);
    connect(state, &LibraryState::recordChanged, this, &AppModel::recordChanged);
    connect(state, &LibraryState::pageChanged, this, &AppModel::pageChanged);
    connect(state, &LibraryState::searchChanged, this, &AppModel::searchChanged);
    connect(state, &LibraryState::storageErrorChanged, this, &AppModel::storageErrorChanged);
    connect(state, &LibraryState::hasUnsavedChangesChanged, this, &AppModel::hasUnsavedChangesChanged);
    connect(state, &LibraryState::lastSavedAtChanged, this, &AppModel::lastSavedAtChanged);
    connect(state, &LibraryState::saveRevisionChanged, this, &AppModel::saveRevisionChanged);
    connect(state, &LibraryState::deletingChanged, this, &AppModel::deletingChanged);
    connect(state, &LibraryState::loadedLibraryChanged, this, &AppModel::loadedLibraryChanged);
}

void AppModel::loadPreferencesAtStartup(bool servicesEnabled) {
    if (preferencesState_->loadAtStartup()) canRestoreConnection_ = servicesEnabled;
}

QStringList AppModel::preferredLanguages() const {
    return preferredLanguages_ ? preferredLanguages_() : InterfaceLocalization::systemPreferredLanguages();
}

void AppModel::selectInterfaceLanguage() {
    InterfaceLocalization::shared().select(preferences().interfaceLanguage.value_or(InterfaceLanguage::system),
                                           preferredLanguages());
}

void AppModel::installHooks() {
    QPointer<AppModel> self = this;
    if (updates_) {
        updates_->setOnAttempted([self](Instant date) {
            if (!self) return;
            Preferences next = self->preferences();
            next.lastUpdateCheck = date;
            self->preferencesState_->store(next);
        });
    }
    summaries_->installJobHooks();
    if (LiveTranslationPort* translation = liveCaptions_.translation()) {
        translation->setAuthorize([self]() -> QCoro::Task<HookOutcome> {
            if (!self) return cancelledHook();
            if (self->summaryJobs_) self->summaryJobs_->interruptForForegroundWork();
            return finishedHook();
        });
    }
    wireLiveCaptions();
    if (commerce_) {
        commerce_->setOnModelsReady([self](RuntimeModels models) {
            if (!self || self->shuttingDown_) return;
            self->runtimeModels_ = std::move(models);
            emit self->runtimeModelsChanged();
            Preferences next = self->preferences();
            next.useLicensedModels = true;
            self->preferencesState_->store(next);
            self->connectEngines(true, false);
        });
    }
}

void AppModel::handleLocaleChange() {
    selectInterfaceLanguage();
    if (commerce_) commerce_->refreshErrorCatalogue();
}

QCoro::Task<> AppModel::handleWillSleep() {
    if (!listening() && !starting()) co_return;
    auto stopping = stopCapture();
    co_await stopping;
}

// --- preferences ------------------------------------------------------------------------------------

void AppModel::setPreferences(const Preferences& preferences) {
    preferencesState_->set(preferences);
}
void AppModel::savePreferences() {
    preferencesState_->save();
}

// --- engines and start-up restore ----------------------------------------------------------------

void AppModel::restoreConnectionIfNeeded() {
    if (connectionRestored_) return;
    assign(connectionRestored_, true, &AppModel::connectionRestoredChanged);
    if (commerce_) {
        commerce_->restoreSession(preferences().resumeConnection && preferences().useLicensedModels &&
                                  !storageError());
    }
    if (updates_) updates_->checkIfDue(preferences().automaticUpdateChecks, preferences().lastUpdateCheck);
    if (!preferences().useLicensedModels && canRestoreConnection_ && preferences().resumeConnection &&
        preferences().hasConnectedBefore && !storageError()) {
        connectEngines(preferences().lastConnectionWasManaged, true);
    }
}

QCoro::Task<> AppModel::shutdown() {
    QPointer<AppModel> self = this;
    setShuttingDown(true);
    // A save dialog still open closes now, and its answer is never written.
    noteExports_->cancel();
    if (deleting()) {
        auto deletion = libraryState_->deletionEnded();
        co_await deletion;
        if (!self) co_return;
    }
    stopDemoCaptions();
    libraryState_->cancelSave();
    if (summaryJobs_) summaryJobs_->cancelAll();
    // The running service operation (a model download, say) ends before the engines stop.
    if (commerce_) commerce_->cancelForShutdown();
    engines_->cancelForShutdown();
    captureSession_->cancelImport();
    sleepObserver_.reset();
    localeObserver_.reset();
    auto stoppingCapture = stopCapture();
    co_await stoppingCapture;
    if (!self) co_return;
    // Pending records keep their segments; the next start marks them interrupted.
    recognition_->stop();
    liveCaptions_.reset();
    stopPlayback();
    auto stoppingEngines = engines_->stopProcesses();
    co_await stoppingEngines;
    if (!self) co_return;
    auto writing = libraryState_->writeAtShutdown();
    co_await writing;
    if (!self) co_return;
    if (commerce_) {
        auto closing = commerce_->shutdown();
        co_await closing;
    }
    if (!self) co_return;
    if (updates_) {
        auto closing = updates_->shutdown();
        co_await closing;
    }
}

// --- simple setters -------------------------------------------------------------------------------

void AppModel::setSearch(const QString& value) {
    libraryState_->setSearch(value);
}
void AppModel::setErrorMessage(const std::optional<QString>& message) {
    alerts_->setErrorMessage(message);
}
void AppModel::setSummaryCompletions(std::vector<SummaryCompletion> completions) {
    alerts_->setSummaryCompletions(std::move(completions));
}
void AppModel::setErrorSettingsURL(const std::optional<QUrl>& url) {
    alerts_->setErrorSettingsURL(url);
}
void AppModel::setNotice(const std::optional<QString>& value) {
    assign(notice_, value, &AppModel::noticeChanged);
}
void AppModel::setEngineStatus(const QString& value) {
    engines_->setEngineStatus(value);
}
void AppModel::setEngineReady(bool value) {
    engines_->setEngineReady(value);
}
void AppModel::setConnecting(bool value) {
    engines_->setConnecting(value);
}
void AppModel::setListening(bool value) {
    captureSession_->setListening(value);
}
void AppModel::setStarting(bool value) {
    captureSession_->setStarting(value);
}
void AppModel::setStopping(bool value) {
    captureSession_->setStopping(value);
}
void AppModel::setImporting(bool value) {
    captureSession_->setImporting(value);
}
void AppModel::setPreparingRecording(bool value) {
    captureSession_->setPreparingRecording(value);
}
void AppModel::setCaptureStartupInFlight(bool value) {
    captureSession_->setCaptureStartupInFlight(value);
}
void AppModel::setRealtimeStatus(const QString& value) {
    engines_->setRealtimeStatus(value);
}
void AppModel::setRealtimeNotice(const std::optional<QString>& value) {
    engines_->setRealtimeNotice(value);
}
void AppModel::setFollowLatest(bool value) {
    assign(followLatest_, value, &AppModel::followLatestChanged);
}
void AppModel::setFocusClassroom(bool value) {
    assign(focusClassroom_, value, &AppModel::focusClassroomChanged);
}
void AppModel::setActiveLectureID(const std::optional<QUuid>& value) {
    captureSession_->setActiveLectureID(value);
}
void AppModel::setSummaryTab(bool value) {
    assign(summaryTab_, value, &AppModel::summaryTabChanged);
}
void AppModel::setPage(AppPage value) {
    libraryState_->setPage(value);
}
void AppModel::setShuttingDown(bool value) {
    assign(shuttingDown_, value, &AppModel::shuttingDownChanged);
}


// --- the library ------------------------------------------------------------------------------------

int AppModel::pendingCount() const {
    return libraryState_->pendingCount();
}
int AppModel::completedCount() const {
    return libraryState_->completedCount();
}
int AppModel::totalImportantCount() const {
    return libraryState_->totalImportantCount();
}
LibraryCounts::Counts AppModel::lectureCounts(const QUuid& lectureID) const {
    return libraryState_->lectureCounts(lectureID);
}
std::optional<Lecture> AppModel::selected() const {
    const Lecture* lecture = libraryState_->selectedLecture();
    return lecture ? std::optional<Lecture>(*lecture) : std::nullopt;
}
QStringList AppModel::availableRecordings() const {
    return libraryState_->availableRecordings();
}
const std::vector<Lecture>& AppModel::visibleLectures() const {
    return libraryState_->visibleLectures();
}
const std::vector<Transcript>& AppModel::visibleRecords() const {
    return libraryState_->visibleRecords();
}
void AppModel::setLibrary(const Library& library) {
    libraryState_->setLibrary(library);
    save();
}
void AppModel::save() {
    libraryState_->save();
}
QCoro::Task<> AppModel::flushPersistence() {
    return libraryState_->flush();
}
QCoro::Task<> AppModel::retryStorage() {
    return libraryState_->retryStorage();
}
void AppModel::updateRecord(const QUuid& lectureID, const QUuid& recordID,
                            const std::function<void(Transcript&)>& change) {
    libraryState_->updateRecord(lectureID, recordID, change);
}
void AppModel::enqueue(const QUuid& segmentID, double segmentOffset, double segmentDuration,
                       const QUuid& lectureID, const std::optional<RecordingPlace>& recording, double base,
                       std::optional<QString> audioFile) {
    libraryState_->enqueue(segmentID, segmentOffset, segmentDuration, lectureID, recording, base,
                           std::move(audioFile));
}

// --- recognition ------------------------------------------------------------------------------------

RecognitionQueue::Context AppModel::recognitionContext() {
    QPointer<AppModel> self = this;
    return RecognitionQueue::Context{
        *libraryState_,
        *backgroundStorage_,
        clock_,
        inference_,
        [self] { return self && self->engineReady(); },
        [self] { return self && self->connecting(); },
        [self] { return !self || self->shuttingDown_; },
        [self] { return self ? self->preferences().backendURL : QString(); },
        [self](bool paused) {
            if (!self) return;
            if (LiveTranslationPort* translation = self->liveCaptions_.translation()) translation->setPaused(paused);
        },
        [self](const QUuid& id) {
            if (self) self->settleDrafts(id);
        },
    };
}

void AppModel::processQueue() {
    if (pendingCount() == 0) return;
    if (summaryJobs_) summaryJobs_->interruptForForegroundWork();
    recognition_->process();
}

void AppModel::cancelRecognition() {
    recognition_->cancel();
}

void AppModel::retry(const Transcript& record) {
    if (!requireAIFeatureReady()) return;
    const Lecture* lecture = libraryState_->selectedLecture();
    if (!lecture) return;
    recognition_->retry(lecture->id, record.id);
    processQueue();
}

void AppModel::settleDrafts(const QUuid& id) {
    liveCaptions_.settle(id);
}

// --- playback ---------------------------------------------------------------------------------------

PlaybackController::Context AppModel::playbackContext(AudioPlaybackFactory factory) {
    QPointer<AppModel> self = this;
    return PlaybackController::Context{
        clock_,
        std::move(factory),
        dataDirectory_,
        *libraryState_,
        [self] { return self && self->captureBusy(); },
        [self](const QString& message) {
            if (self) self->setErrorMessage(message);
        },
    };
}

// The player's signals are the model's.
void AppModel::connectPlayback() {
    PlaybackController* playback = playback_.get();
    connect(playback, &PlaybackController::followChanged, this, &AppModel::playbackFollowChanged);
    connect(playback, &PlaybackController::rateChanged, this, &AppModel::playbackRateChanged);
    connect(playback, &PlaybackController::recordingFileChanged, this, &AppModel::playbackRecordingFileChanged);
    connect(playback, &PlaybackController::loadedChanged, this, &AppModel::playbackLoadedChanged);
    connect(playback, &PlaybackController::playingIDChanged, this, &AppModel::playingIDChanged);
    connect(playback, &PlaybackController::positionChanged, this, &AppModel::playbackPositionChanged);
    connect(playback, &PlaybackController::durationChanged, this, &AppModel::playbackDurationChanged);
    connect(playback, &PlaybackController::isPlayingChanged, this, &AppModel::isPlayingChanged);
    connect(playback, &PlaybackController::playerChanged, this, &AppModel::playerChanged);
}

QString AppModel::playbackFileChoice() const {
    return playback_->fileChoice();
}
void AppModel::setPlaybackFollow(bool value) {
    playback_->setFollow(value);
}
void AppModel::setPlaybackRate(double rate) {
    playback_->setRate(rate);
}
void AppModel::play(const Transcript& record) {
    playback_->play(record);
}
void AppModel::seekRecording(const Transcript& record) {
    playback_->seekRecording(record);
}
void AppModel::playSegment(const Transcript& record) {
    playback_->playSegment(record);
}
bool AppModel::loadRecording(const QString& file, QString* error) {
    return playback_->loadRecording(file, error);
}
void AppModel::toggleRecordingPlayback() {
    playback_->toggleRecordingPlayback();
}
void AppModel::resumePlayback() {
    playback_->resume();
}
void AppModel::pausePlayback() {
    playback_->pause();
}
void AppModel::stopPlayback() {
    playback_->stop();
}
void AppModel::seek(double seconds) {
    playback_->seek(seconds);
}

// --- sheets -----------------------------------------------------------------------------------------

// The sheets' signals are the model's.
void AppModel::connectSheets() {
    SheetState* sheets = sheets_.get();
    connect(sheets, &SheetState::showSettingsChanged, this, &AppModel::showSettingsChanged);
    connect(sheets, &SheetState::settingsTabChanged, this, &AppModel::settingsTabChanged);
    connect(sheets, &SheetState::showAccountChanged, this, &AppModel::showAccountChanged);
    connect(sheets, &SheetState::accountTabChanged, this, &AppModel::accountTabChanged);
    connect(sheets, &SheetState::showNoteExportChanged, this, &AppModel::showNoteExportChanged);
    connect(sheets, &SheetState::noteExportSnapshotChanged, this, &AppModel::noteExportSnapshotChanged);
    connect(sheets, &SheetState::confirmedNoteExportFormatChanged, this,
            &AppModel::confirmedNoteExportFormatChanged);
    connect(sheets, &SheetState::showRenameChanged, this, &AppModel::showRenameChanged);
    connect(sheets, &SheetState::renameDraftChanged, this, &AppModel::renameDraftChanged);
}

void AppModel::setShowSettings(bool value) {
    sheets_->setShowSettings(value);
}
void AppModel::setSettingsTab(int value) {
    sheets_->setSettingsTab(value);
}
void AppModel::setShowAccount(bool value) {
    sheets_->setShowAccount(value);
}
void AppModel::setAccountTab(int value) {
    sheets_->setAccountTab(value);
}
void AppModel::setShowNoteExport(bool value) {
    sheets_->setShowNoteExport(value);
}
void AppModel::setShowRename(bool value) {
    sheets_->setShowRename(value);
}
void AppModel::setRenameDraft(const QString& value) {
    sheets_->setRenameDraft(value);
}

// --- demo captions ----------------------------------------------------------------------------------

void AppModel::connectDemo() {
    connect(demo_.get(), &DemoCaptions::demonstratingChanged, this, &AppModel::demonstratingChanged);
    connect(demo_.get(), &DemoCaptions::tokenChanged, this, &AppModel::demoTokenChanged);
}

// Runs only on the demonstration lecture, on the live page, following the newest line.
void AppModel::toggleDemoCaptions() {
    if (demo_->demonstrating()) {
        demo_->stop();
        return;
    }
    const Lecture* lecture = libraryState_->selectedLecture();
    if (!lecture || !lecture->isDemo || captureBusy()) return;
    demo_->start([this] {
        setPage(AppPage::live);
        setFollowLatest(true);
    });
}

void AppModel::stopDemoCaptions() {
    demo_->stop();
}

// --- note export ------------------------------------------------------------------------------------

NoteExportController::Context AppModel::noteExportContext(std::shared_ptr<NoteExportIO> io) {
    QPointer<AppModel> self = this;
    return NoteExportController::Context{
        std::move(io),
        [self] { return !self || self->shuttingDown_; },
        [self](const QString& message) {
            if (self) self->setErrorMessage(message);
        },
        [self](const QString& message) {
            if (self) self->setNotice(message);
        },
        *libraryState_,
        *sheets_,
    };
}

void AppModel::copyNotes() {
    noteExports_->copyNotes();
}
void AppModel::exportNotes() {
    noteExports_->openExport();
}
void AppModel::confirmNoteExport(const ClassroomExportOptions& options) {
    noteExports_->confirmExport(options);
}
void AppModel::finishNoteExport() {
    noteExports_->finishExport();
}
bool AppModel::noteExportHasSummary() const {
    return sheets_->noteExportHasSummary();
}

// --- alerts -----------------------------------------------------------------------------------------

void AppModel::connectAlerts() {
    AppAlerts* alerts = alerts_.get();
    connect(alerts, &AppAlerts::errorMessageChanged, this, &AppModel::errorMessageChanged);
    connect(alerts, &AppAlerts::errorSettingsURLChanged, this, &AppModel::errorSettingsURLChanged);
    connect(alerts, &AppAlerts::summaryCompletionsChanged, this, &AppModel::summaryCompletionsChanged);
    connect(alerts, &AppAlerts::coolingDownChanged, this, &AppModel::appAlertCoolingDownChanged);
}

bool AppModel::canPresentSummaryAlert() const {
    return alerts_->canPresentSummary();
}
bool AppModel::appAlertPresented() const {
    return alerts_->presented();
}
QString AppModel::appAlertTitle() const {
    return alerts_->title();
}
QString AppModel::appAlertMessage() const {
    return alerts_->message();
}
void AppModel::dismissAppAlert() {
    alerts_->dismiss();
}

// --- lectures ---------------------------------------------------------------------------------------

// The operations reach the model's other parts; the model owns them, so `this` outlives them.
LectureOperations::Hooks AppModel::lectureHooks() {
    LectureOperations::Hooks hooks;
    hooks.preferences = [this]() -> const Preferences& { return preferences(); };
    hooks.storePreferences = [this](const Preferences& next) { preferencesState_->store(next); };
    hooks.captureBusy = [this] { return captureBusy(); };
    hooks.captureRunning = [this] { return listening() || starting(); };
    hooks.activeLecture = [this] { return active(); };
    hooks.canChangeClassroomLanguage = [this] { return canChangeClassroomLanguage(); };
    hooks.stopDemoCaptions = [this] { stopDemoCaptions(); };
    hooks.stopPlayback = [this] { stopPlayback(); };
    hooks.setSummaryTab = [this](bool value) { setSummaryTab(value); };
    hooks.setFollowLatest = [this](bool value) { setFollowLatest(value); };
    hooks.resetLiveCaptions = [this] {
        liveCaptions_.captions().reset();
        liveCaptions_.reset();
    };
    hooks.interruptSummaries = [this] {
        if (summaryJobs_) summaryJobs_->interruptForForegroundWork();
    };
    hooks.cancelSummary = [this](const QUuid& lectureID) {
        if (summaryJobs_) summaryJobs_->cancel(lectureID);
    };
    hooks.notice = [this](const QString& message) { setNotice(message); };
    return hooks;
}

void AppModel::newLecture() {
    lectures_->newLecture();
}
void AppModel::addDemo() {
    lectures_->addDemo();
}
void AppModel::select(const Lecture& lecture) {
    lectures_->select(lecture);
}
void AppModel::navigate(AppPage page) {
    lectures_->navigate(page);
}
void AppModel::reconcileSelection() {
    lectures_->reconcileSelection();
}
void AppModel::updateSelected(const std::function<void(Lecture&)>& change) {
    libraryState_->changeSelectedLecture(change);
}
void AppModel::toggleImportant(const Transcript& record) {
    libraryState_->toggleImportant(record.id);
}
void AppModel::updateClassroomLanguage(LectureLanguage language, bool source) {
    lectures_->updateClassroomLanguage(language, source);
}
void AppModel::rename() {
    lectures_->rename();
}
void AppModel::commitRename() {
    lectures_->commitRename();
}
QCoro::Task<bool> AppModel::deleteLectures(QSet<QUuid> ids) {
    return lectures_->deleteLectures(std::move(ids));
}

void AppModel::setInterfaceLanguage(InterfaceLanguage language) {
    Preferences next = preferences();
    next.interfaceLanguage = language;
    setPreferences(next);
    InterfaceLocalization::shared().select(language, preferredLanguages());
    if (commerce_) commerce_->refreshErrorCatalogue();
    captionLook_->refreshTitle();
    savePreferences();
}

// --- derived state ----------------------------------------------------------------------------------

bool AppModel::captureBusy() const {
    return captureSession_->busy();
}
std::optional<Lecture> AppModel::active() const {
    return DerivedValues::activeLecture(*libraryState_, activeLectureID());
}
double AppModel::currentDuration() const {
    return DerivedValues::currentDuration(libraryState_->selectedLecture(), activeLectureID(), telemetry_.duration());
}
bool AppModel::ownsBackend() const {
    return engines_->ownsBackend();
}
bool AppModel::canChangeClassroomLanguage() const {
    return DerivedValues::canChangeClassroomLanguage(libraryState_->selectedLecture() != nullptr, deleting(),
                                                     captureBusy());
}

// --- gates and summaries ----------------------------------------------------------------------------

SummaryCommands::Context AppModel::summaryContext() {
    QPointer<AppModel> self = this;
    return SummaryCommands::Context{
        summaryJobs_.get(),
        *libraryState_,
        *sheets_,
        clock_,
        [self] { return self && self->hasMemoryForModels(); },
        [self] { return self && self->engineReady(); },
        [self] { return !self || self->shuttingDown_; },
        [self](bool value) {
            if (self) self->setSummaryTab(value);
        },
        [self]() -> quint64 { return self && self->commerce_ ? self->commerce_->physicalMemory() : 0; },
        [self] {
            if (!self) return true;
            const AppModel& m = *self;
            return m.captureBusy() || m.pendingCount() != 0 || m.recognitionRunning() || m.connecting() ||
                   m.liveCaptions_.hasPendingTranslation();
        },
        [self] { return self ? self->preferences().backendURL : QString(); },
        [self](SummaryCompletion completion) {
            if (self) self->alerts_->addSummaryCompletion(std::move(completion));
        },
    };
}

bool AppModel::requireAIFeatureReady() {
    return summaries_->requireAIFeatureReady();
}
void AppModel::generateSummary() {
    summaries_->generate();
}
void AppModel::cancelSummary() {
    summaries_->cancel();
}

// --- subtitles and caption appearance ---------------------------------------------------------------

CaptionLook::Context AppModel::captionLookContext(SubtitlePanelFactory factory) {
    return CaptionLook::Context{
        std::move(factory),
        [this]() -> const Preferences& { return preferences(); },
        [this](const Preferences& next) { preferencesState_->store(next); },
    };
}

// The caption look's signals are the model's.
void AppModel::connectCaptionLook() {
    CaptionLook* look = captionLook_.get();
    connect(look, &CaptionLook::subtitleVisibleChanged, this, &AppModel::subtitleVisibleChanged);
    connect(look, &CaptionLook::revisionChanged, this, &AppModel::captionAppearanceRevisionChanged);
}

void AppModel::toggleSubtitles() {
    captionLook_->toggleSubtitles();
}
void AppModel::setCaptionFontSize(double size) {
    captionLook_->setFontSize(size);
}
void AppModel::setCaptionBackgroundOpacity(double opacity) {
    captionLook_->setBackgroundOpacity(opacity);
}
void AppModel::setCaptionTextColor(double red, double green, double blue) {
    captionLook_->setTextColor(red, green, blue);
}
void AppModel::setCaptionDisplayContent(CaptionDisplayContent content) {
    captionLook_->setDisplayContent(content);
}
void AppModel::refreshCaptionAppearance() {
    captionLook_->refresh();
}
void AppModel::openDataDirectory() {
    showDataDirectory(dataDirectory_, directoryOpener_);
}
