// The model's engine side: forwarding to the engine connection, and the connection's view of the rest of
// the model.
#include "Model/AppModel.h"
#include "ZuvuruvUdar/L10n.h"

// The hooks reach the model's other parts; the model owns the connection, so `this` outlives it.
EngineConnection::Hooks AppModel::engineHooks() {
    EngineConnection::Hooks hooks;
    hooks.preferences = [this]() -> const Preferences& { return preferences(); };
    hooks.setPreferences = [this](const Preferences& next) { setPreferences(next); };
    hooks.savePreferences = [this] { savePreferences(); };
    hooks.runtimeModels = [this]() -> const std::optional<RuntimeModels>& { return runtimeModels_; };
    hooks.selectedLanguages = [this]() -> std::optional<std::pair<LectureLanguage, LectureLanguage>> {
        const Lecture* lecture = libraryState_->selectedLecture();
        if (!lecture) return std::nullopt;
        return std::make_pair(lecture->sourceLanguage, lecture->targetLanguage);
    };
    hooks.shuttingDown = [this] { return shuttingDown_; };
    hooks.captureActive = [this] { return listening() || starting() || stopping() || captureStartupInFlight(); };
    hooks.listening = [this] { return listening(); };
    hooks.pendingCount = [this] { return pendingCount(); };
    hooks.interruptSummaries = [this] {
        if (summaryJobs_) summaryJobs_->interruptForForegroundWork();
    };
    hooks.error = [this](const QString& message) { setErrorMessage(message); };
    hooks.physicalMemory = [this]() -> quint64 { return commerce_ ? commerce_->physicalMemory() : 0; };
    hooks.insufficientMemoryMessage = [this] {
        return commerce_ ? commerce_->hardwareRequirementsMessage()
                         : L10n::t(QStringLiteral("models.insufficientPhysicalMemory"));
    };
    hooks.configureLive = [this] { configureRealtime(); };
    hooks.resetLive = [this] { liveCaptions_.reset(); };
    hooks.resetPreview = [this] { liveCaptions_.resetPreview(); };
    return hooks;
}

// The connection's signals are the model's.
void AppModel::connectEngineConnection() {
    EngineConnection* engines = engines_.get();
    connect(engines, &EngineConnection::engineStatusChanged, this, &AppModel::engineStatusChanged);
    connect(engines, &EngineConnection::engineReadyChanged, this, &AppModel::engineReadyChanged);
    connect(engines, &EngineConnection::connectingChanged, this, &AppModel::connectingChanged);
    connect(engines, &EngineConnection::realtimeStatusChanged, this, &AppModel::realtimeStatusChanged);
    connect(engines, &EngineConnection::realtimeNoticeChanged, this, &AppModel::realtimeNoticeChanged);
    connect(engines, &EngineConnection::ownsBackendChanged, this, &AppModel::ownsBackendChanged);
    connect(engines, &EngineConnection::realtimeAddressChanged, this, &AppModel::realtimeAddressChanged);
}

bool AppModel::hasMemoryForModels() {
    return engines_->hasMemoryForModels();
}
void AppModel::connectEngines(bool startProcess, bool restoring) {
    engines_->connect(startProcess, restoring);
}
void AppModel::disconnectEngines() {
    engines_->disconnect();
}
void AppModel::startRealtimeIfConfigured() {
    engines_->startRealtimeIfConfigured();
}
