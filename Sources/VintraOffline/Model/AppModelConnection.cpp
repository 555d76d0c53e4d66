// The engine connection: starting or attaching to the inference runtime, its health polling and warm-up,
// the realtime speech engine, the health monitor and the disconnect.
#include <QPointer>

#include <sys/wait.h>

#include "Model/AppModel.h"
#include "Model/InferenceAwait.h"
#include "Services/AppError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

constexpr quint64 modelMemoryFloor = 17179869184ull;  // 16 GiB

QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return ModelDisplayPrivacy::error(error);
    } catch (...) {
        return QString();
    }
}

bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const InferenceTransportError& error) {
        return error.cancelled();
    } catch (...) {
        return false;
    }
}

// What the guardian's wait status says about how the engine ended.
QString exitText(int status) {
    if (WIFSIGNALED(status))
        return L10n::t(QStringLiteral("engine.exitSignal"), QString::number(WTERMSIG(status)));
    return L10n::t(QStringLiteral("engine.exitStatus"), QString::number(WEXITSTATUS(status)));
}

}  // namespace

bool AppModel::hasMemoryForModels() {
    const quint64 memory = commerce_ ? commerce_->physicalMemory() : 0;
    if (memory >= modelMemoryFloor) return true;
    setErrorMessage(commerce_ ? commerce_->hardwareRequirementsMessage()
                              : L10n::t(QStringLiteral("models.insufficientPhysicalMemory")));
    return false;
}

bool AppModel::connectionCurrent(qint64 generation) const {
    return generation == connectionGeneration_ && !shuttingDown_;
}

void AppModel::connectEngines(bool startProcess, bool restoring) {
    if (!hasMemoryForModels()) return;
    if (shuttingDown_ || connecting_ || listening() || starting() || stopping() || captureStartupInFlight() ||
        pendingCount() > 0) {
        return;
    }
    if (summaryJobs_) summaryJobs_->interruptForForegroundWork();
    const qint64 generation = ++connectionGeneration_;
    if (connectionCancel_) connectionCancel_->cancel();
    connectionCancel_ = CancelToken::make();
    setConnecting(true);
    setEngineStatus(L10n::t(QStringLiteral("ui.7c646acc485ac7f9")));
    connectionTask_.emplace(runConnection(startProcess, restoring, generation, connectionCancel_));
}

std::optional<BackendLaunch> AppModel::backendLaunch(QString* error) const {
    BackendLaunch launch;
    if (preferences_.useLicensedModels) {
        auto path = [this](const char* role) -> QString {
            if (!runtimeModels_) return {};
            auto found = runtimeModels_->paths.find(QString::fromLatin1(role));
            return found == runtimeModels_->paths.end() ? QString() : found->second;
        };
        launch.modelPath = path("primary");
        launch.companionModelPath = path("companion");
        launch.partialTranslationModelPath = path("partialTranslation");
        if (runtimeModels_) launch.runDirectory = runtimeModels_->runtimeDirectory;
    } else {
        launch.modelPath = preferences_.modelPath;
        launch.companionModelPath = preferences_.companionModelPath;
        launch.partialTranslationModelPath = preferences_.partialTranslationModelPath;
        launch.engine = preferences_.engine;
        launch.acceleration = preferences_.acceleration;
        launch.pythonPath = preferences_.pythonPath;
    }
    if (launch.modelPath.trimmed().isEmpty()) {
        *error = L10n::t(QStringLiteral("engine.modelsMissing"));
        return std::nullopt;
    }
    auto extra = engineArguments_.find(QStringLiteral("inference"));
    if (extra != engineArguments_.end()) launch.extraArguments = extra->second;
    return launch;
}

QCoro::Task<> AppModel::runConnection(bool startProcess, bool restoring, qint64 generation,
                                      std::shared_ptr<CancelToken> token) {
    QPointer<AppModel> self = this;
    std::optional<QString> failure;
    bool startedHere = false;
    QString address = preferences_.backendURL;
    if (startProcess) {
        QString missing;
        const std::optional<BackendLaunch> launch = backendLaunch(&missing);
        if (!launch) {
            failure = missing;
        } else if (backend_) {
            // The role lock refuses a second runtime: one this model started goes first.
            if (backend_->ownsRunningProcess()) {
                auto stopping = backend_->stop();
                co_await stopping;
                if (!self) co_return;
            }
            if (connectionCurrent(generation)) {
                try {
                    address = backend_->start(*launch);
                    startedHere = true;
                    backendExited_ = false;
                    ownedBackendRunning_ = true;
                    emit ownsBackendChanged();
                    Preferences next = preferences_;
                    next.backendURL = address;
                    assign(preferences_, next, &AppModel::preferencesChanged);
                } catch (const std::exception& error) {
                    failure = ModelDisplayPrivacy::error(error);
                }
            }
        } else {
            failure = L10n::t(QStringLiteral("engine.runtimeMissing"));
        }
    }
    if (!failure && connectionCurrent(generation)) {
        auto healthy = awaitHealthy(address, startedHere, generation, token);
        failure = co_await healthy;
        if (!self) co_return;
    }
    if (!failure && connectionCurrent(generation)) {
        try {
            InferenceClient client(address);
            std::optional<std::pair<LectureLanguage, LectureLanguage>> languages;
            if (auto lecture = selected()) languages = std::make_pair(lecture->sourceLanguage, lecture->targetLanguage);
            InferenceClient* target = &client;
            auto warming = awaitInference<std::monostate>(
                [target, languages](InferenceCompletion<std::monostate> done) {
                    return target->warmup(languages, std::move(done));
                },
                token);
            auto result = co_await warming;
            if (!self) co_return;
            if (auto* error = std::get_if<std::exception_ptr>(&result)) failure = failureText(*error);
        } catch (const std::exception& error) {
            failure = ModelDisplayPrivacy::error(error);
        }
    }
    if (!connectionCurrent(generation)) co_return;  // disconnect or shutdown took over, and stops the process
    if (!failure) {
        setEngineReady(true);
        setEngineStatus(L10n::t(QStringLiteral("ui.d6a64060783d3036")));
        Preferences next = preferences_;
        next.hasConnectedBefore = true;
        next.lastConnectionWasManaged = startProcess;
        assign(preferences_, next, &AppModel::preferencesChanged);
        savePreferences();
        setConnecting(false);
        startRealtimeIfConfigured();
        co_return;
    }
    const QString detail = ModelDisplayPrivacy::userFacing(*failure);
    setEngineStatus(L10n::t(QStringLiteral("engine.failed"), detail));
    // A restore at launch tells only through the status line.
    if (!restoring) setErrorMessage(L10n::t(QStringLiteral("engine.failed"), detail));
    if (startedHere && backend_) {
        auto stopping = backend_->stop();
        co_await stopping;
        if (!self) co_return;
    }
    if (generation == connectionGeneration_) setConnecting(false);
}

QCoro::Task<std::optional<QString>> AppModel::awaitHealthy(QString address, bool owned, qint64 generation,
                                                           std::shared_ptr<CancelToken> token) {
    QPointer<AppModel> self = this;
    std::unique_ptr<InferenceClient> client;
    try {
        client = std::make_unique<InferenceClient>(address);
    } catch (const std::exception& error) {
        co_return ModelDisplayPrivacy::error(error);
    }
    auto clock = clock_;
    const auto timeout = timings_.healthTimeout;
    for (int attempt = 0; attempt < timings_.healthAttempts; ++attempt) {
        if (owned && backendExited_) break;
        InferenceClient* target = client.get();
        auto checking = awaitInference<std::monostate>(
            [target, timeout](InferenceCompletion<std::monostate> done) {
                return target->health(timeout, std::move(done));
            },
            token);
        auto result = co_await checking;
        if (!self || !connectionCurrent(generation)) co_return QString();
        if (std::holds_alternative<std::monostate>(result)) co_return std::nullopt;
        if (owned && backendExited_) break;
        if (attempt + 1 < timings_.healthAttempts) {
            if (!co_await sleepFor(*clock, timings_.healthInterval, token)) co_return QString();
            if (!self || !connectionCurrent(generation)) co_return QString();
        }
    }
    if (owned && backendExited_) {
        const QString status = lastBackendExitStatus_ ? exitText(*lastBackendExitStatus_) : QString();
        co_return L10n::t(QStringLiteral("engine.exitedEarly")) + (status.isEmpty() ? QString() : u' ' + status);
    }
    co_return L10n::t(QStringLiteral("engine.notHealthy"));
}

void AppModel::onBackendExit(int status) {
    backendExited_ = true;
    lastBackendExitStatus_ = status;
    ownedBackendRunning_ = false;
    emit ownsBackendChanged();
    // While an attempt runs, it sees the exit itself; afterwards the engine is lost, with no restart.
    if (engineReady_ && !connecting_ && !shuttingDown_) markEngineLost();
}

void AppModel::markEngineLost() {
    setEngineReady(false);
    setEngineStatus(L10n::t(QStringLiteral("engine.lost")));
}

// --- the realtime speech engine ---------------------------------------------------------------------

std::optional<SpeechLaunch> AppModel::speechLaunch() const {
    SpeechLaunch launch;
    if (preferences_.useLicensedModels) {
        if (runtimeModels_) {
            auto found = runtimeModels_->paths.find(QStringLiteral("realtime"));
            if (found != runtimeModels_->paths.end()) launch.modelPath = found->second;
            launch.runDirectory = runtimeModels_->runtimeDirectory;
        }
        // Installed models run with the bundle's engine, found again now rather than the stored path.
        launch.executable = Preferences::speechExecutableIn(Preferences::bundleResources(), Preferences::projectRoot());
    } else {
        launch.modelPath = preferences_.realtimeModelPath;
        launch.executable = preferences_.speechExecutable;
    }
    if (launch.modelPath.trimmed().isEmpty() || launch.executable.trimmed().isEmpty()) return std::nullopt;
    auto extra = engineArguments_.find(QStringLiteral("speech"));
    if (extra != engineArguments_.end()) launch.extraArguments = extra->second;
    return launch;
}

void AppModel::startRealtimeIfConfigured() {
    if (shuttingDown_ || !preferences_.realtimeEnabled || !realtimeProcess_) return;
    const std::optional<SpeechLaunch> launch = speechLaunch();
    if (!launch) return;
    const qint64 generation = ++realtimeGeneration_;
    realtimeTask_.emplace(runRealtimeStart(*launch, generation));
}

QCoro::Task<> AppModel::runRealtimeStart(SpeechLaunch launch, qint64 generation) {
    QPointer<AppModel> self = this;
    if (realtimeProcess_->ownsRunningProcess()) {
        auto stopping = realtimeProcess_->stop();
        co_await stopping;
        if (!self || generation != realtimeGeneration_ || shuttingDown_) co_return;
        clearRealtimeEndpoint();
    }
    auto starting = realtimeProcess_->start(std::move(launch));
    const SpeechEnginePort::Started started = co_await starting;
    if (!self || generation != realtimeGeneration_ || shuttingDown_) co_return;
    if (!started.endpoint) {
        const QString reason = started.errorKey.isEmpty() ? QString() : L10n::t(started.errorKey);
        // The status says what state the preview is in, in a few words a pill can always show; the reason,
        // a sentence or two, goes to the notice line.
        setRealtimeStatus(L10n::t(QStringLiteral("speech.unavailable")));
        setRealtimeNotice(L10n::t(QStringLiteral("speech.failed"), reason));
        co_return;
    }
    realtimeAddress_ = started.endpoint->address;
    realtimeKey_ = started.endpoint->key;
    emit realtimeAddressChanged();
    setRealtimeStatus(L10n::t(QStringLiteral("speech.ready")));
    setRealtimeNotice(std::nullopt);
    if (listening()) configureRealtime();
}

void AppModel::onSpeechExit(int) {
    if (shuttingDown_ || realtimeAddress_.isEmpty()) return;
    clearRealtimeEndpoint();
    setRealtimeStatus(L10n::t(QStringLiteral("speech.lost")));
    liveCaptions_.resetPreview();
}

void AppModel::clearRealtimeEndpoint() {
    if (realtimeAddress_.isEmpty() && realtimeKey_.isEmpty()) return;
    realtimeAddress_.clear();
    realtimeKey_.clear();
    emit realtimeAddressChanged();
}

// --- the health monitor -----------------------------------------------------------------------------

QCoro::Task<> AppModel::runHealthMonitor(std::shared_ptr<CancelToken> token) {
    QPointer<AppModel> self = this;
    auto clock = clock_;
    int failures = 0;
    while (true) {
        if (!co_await sleepFor(*clock, timings_.monitorInterval, token)) co_return;
        if (!self || shuttingDown_) co_return;
        if (!engineReady_ || connecting_) {
            failures = 0;
            continue;
        }
        std::unique_ptr<InferenceClient> client;
        try {
            client = std::make_unique<InferenceClient>(preferences_.backendURL);
        } catch (const std::exception&) {
            markEngineLost();
            continue;
        }
        InferenceClient* target = client.get();
        const auto timeout = timings_.monitorTimeout;
        auto checking = awaitInference<std::monostate>(
            [target, timeout](InferenceCompletion<std::monostate> done) {
                return target->health(timeout, std::move(done));
            },
            token);
        auto result = co_await checking;
        if (!self || token->cancelled() || shuttingDown_) co_return;
        // An attempt that began meanwhile owns the status.
        if (!engineReady_ || connecting_) continue;
        if (std::holds_alternative<std::monostate>(result)) {
            failures = 0;
            continue;
        }
        if (isCancellation(std::get<std::exception_ptr>(result))) continue;
        if (++failures >= timings_.monitorFailures) {
            failures = 0;
            markEngineLost();
        }
    }
}

// --- disconnect -------------------------------------------------------------------------------------

void AppModel::disconnectEngines() {
    if (listening() || starting() || stopping() || captureStartupInFlight() || pendingCount() > 0) return;
    if (summaryJobs_) summaryJobs_->interruptForForegroundWork();
    ++connectionGeneration_;
    if (connectionCancel_) connectionCancel_->cancel();
    ++realtimeGeneration_;
    liveCaptions_.reset();
    QPointer<AppModel> self = this;
    // Both stops are bounded by the process objects (lease, SIGTERM, SIGKILL of guardian and group).
    if (realtimeProcess_) {
        auto stopping = realtimeProcess_->stop();
        realtimeTask_.emplace(std::move(stopping));
    }
    clearRealtimeEndpoint();
    setRealtimeStatus(L10n::t(QStringLiteral("ui.8e7cd0980c4d1a76")));
    if (backend_) connectionTask_.emplace(backend_->stop());
    setConnecting(false);
    setEngineReady(false);
    setEngineStatus(L10n::t(QStringLiteral("ui.93ae902da0d34f75")));
}

QCoro::Task<> AppModel::stopEngineProcesses() {
    // Both at once: each is bounded on its own, so the pair takes the longer bound, not the sum.
    std::optional<QCoro::Task<>> speech;
    std::optional<QCoro::Task<>> inference;
    if (realtimeProcess_) speech.emplace(realtimeProcess_->stop());
    if (backend_) inference.emplace(backend_->stop());
    if (speech) co_await *speech;
    if (inference) co_await *inference;
}
