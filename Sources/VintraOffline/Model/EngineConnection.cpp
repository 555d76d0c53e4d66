// The engine connection: starting or attaching to the inference runtime, its health polling and warm-up,
// the realtime speech engine, the health monitor and the disconnect.
#include "Model/EngineConnection.h"

#include <QPointer>

#include <sys/wait.h>

#include "Model/InferenceAwait.h"
#include "Services/AppError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

constexpr quint64 modelMemoryFloor = 17179869184ull;  // 16 GiB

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

EngineConnection::EngineConnection(Context context, Hooks hooks, QObject* parent)
    : QObject(parent), context_(std::move(context)), hooks_(std::move(hooks)) {
    engineStatus_ = L10n::t(QStringLiteral("ui.93ae902da0d34f75"));
    realtimeStatus_ = L10n::t(QStringLiteral("ui.8e7cd0980c4d1a76"));
    QPointer<EngineConnection> self = this;
    if (context_.backend) {
        context_.backend->setOnExit([self](int status) {
            if (self) self->onBackendExit(status);
        });
    }
    if (context_.realtimeProcess) {
        context_.realtimeProcess->setOnExit([self](int status) {
            if (self) self->onSpeechExit(status);
        });
    }
}

EngineConnection::~EngineConnection() = default;

template <typename T>
void EngineConnection::assign(T& field, const T& value, void (EngineConnection::*signal)()) {
    if (field == value) return;
    field = value;
    emit(this->*signal)();
}

void EngineConnection::setEngineStatus(const QString& value) {
    assign(engineStatus_, value, &EngineConnection::engineStatusChanged);
}
void EngineConnection::setEngineReady(bool value) {
    assign(engineReady_, value, &EngineConnection::engineReadyChanged);
}
void EngineConnection::setConnecting(bool value) {
    assign(connecting_, value, &EngineConnection::connectingChanged);
}
void EngineConnection::setRealtimeStatus(const QString& value) {
    assign(realtimeStatus_, value, &EngineConnection::realtimeStatusChanged);
}
void EngineConnection::setRealtimeNotice(const std::optional<QString>& value) {
    assign(realtimeNotice_, value, &EngineConnection::realtimeNoticeChanged);
}

bool EngineConnection::ownsBackend() const {
    return context_.backend && context_.backend->ownsRunningProcess();
}

bool EngineConnection::hasMemoryForModels() {
    if (hooks_.physicalMemory() >= modelMemoryFloor) return true;
    hooks_.error(hooks_.insufficientMemoryMessage());
    return false;
}

bool EngineConnection::connectionCurrent(qint64 generation) const {
    return generation == connectionGeneration_ && !hooks_.shuttingDown();
}

// --- the inference runtime --------------------------------------------------------------------------

void EngineConnection::connect(bool startProcess, bool restoring) {
    if (!hasMemoryForModels()) return;
    if (hooks_.shuttingDown() || connecting_ || hooks_.captureActive() || hooks_.pendingCount() > 0) return;
    hooks_.interruptSummaries();
    const qint64 generation = ++connectionGeneration_;
    if (connectionCancel_) connectionCancel_->cancel();
    connectionCancel_ = CancelToken::make();
    setConnecting(true);
    setEngineStatus(L10n::t(QStringLiteral("ui.7c646acc485ac7f9")));
    connectionTask_.emplace(runConnection(startProcess, restoring, generation, connectionCancel_));
}

std::optional<BackendLaunch> EngineConnection::backendLaunch(QString* error) const {
    BackendLaunch launch;
    const Preferences& preferences = hooks_.preferences();
    if (preferences.useLicensedModels) {
        const std::optional<RuntimeModels>& runtimeModels = hooks_.runtimeModels();
        auto path = [&runtimeModels](const char* role) -> QString {
            if (!runtimeModels) return {};
            auto found = runtimeModels->paths.find(QString::fromLatin1(role));
            return found == runtimeModels->paths.end() ? QString() : found->second;
        };
        launch.modelPath = path("primary");
        launch.companionModelPath = path("companion");
        launch.partialTranslationModelPath = path("partialTranslation");
        if (runtimeModels) launch.runDirectory = runtimeModels->runtimeDirectory;
    } else {
        launch.modelPath = preferences.modelPath;
        launch.companionModelPath = preferences.companionModelPath;
        launch.partialTranslationModelPath = preferences.partialTranslationModelPath;
        launch.engine = preferences.engine;
        launch.acceleration = preferences.acceleration;
        launch.pythonPath = preferences.pythonPath;
    }
    if (launch.modelPath.trimmed().isEmpty()) {
        *error = L10n::t(QStringLiteral("engine.modelsMissing"));
        return std::nullopt;
    }
    auto extra = context_.engineArguments.find(QStringLiteral("inference"));
    if (extra != context_.engineArguments.end()) launch.extraArguments = extra->second;
    return launch;
}

QCoro::Task<> EngineConnection::runConnection(bool startProcess, bool restoring, qint64 generation,
                                              std::shared_ptr<CancelToken> token) {
    QPointer<EngineConnection> self = this;
    InferenceEnginePort* backend = context_.backend.get();
    std::optional<QString> failure;
    bool startedHere = false;
    QString address = hooks_.preferences().backendURL;
    if (startProcess) {
        QString missing;
        const std::optional<BackendLaunch> launch = backendLaunch(&missing);
        if (!launch) {
            failure = missing;
        } else if (backend) {
            // The role lock refuses a second runtime: one this model started goes first.
            if (backend->ownsRunningProcess()) {
                auto stopping = backend->stop();
                co_await stopping;
                if (!self) co_return;
            }
            if (connectionCurrent(generation)) {
                try {
                    address = backend->start(*launch);
                    startedHere = true;
                    backendExited_ = false;
                    ownedBackendRunning_ = true;
                    emit ownsBackendChanged();
                    Preferences next = hooks_.preferences();
                    next.backendURL = address;
                    hooks_.setPreferences(next);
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
            const std::shared_ptr<InferenceRequestsPort> engine = context_.inference(address);
            const std::optional<std::pair<LectureLanguage, LectureLanguage>> languages = hooks_.selectedLanguages();
            auto warming = engine->warmup(languages, token);
            auto result = co_await warming;
            if (!self) co_return;
            if (auto* error = std::get_if<std::exception_ptr>(&result)) failure = ModelDisplayPrivacy::error(*error);
        } catch (const std::exception& error) {
            failure = ModelDisplayPrivacy::error(error);
        }
    }
    if (!connectionCurrent(generation)) co_return;  // disconnect or shutdown took over, and stops the process
    if (!failure) {
        setEngineReady(true);
        setEngineStatus(L10n::t(QStringLiteral("ui.d6a64060783d3036")));
        Preferences next = hooks_.preferences();
        next.hasConnectedBefore = true;
        next.lastConnectionWasManaged = startProcess;
        hooks_.setPreferences(next);
        hooks_.savePreferences();
        setConnecting(false);
        startRealtimeIfConfigured();
        co_return;
    }
    const QString detail = ModelDisplayPrivacy::userFacing(*failure);
    setEngineStatus(L10n::t(QStringLiteral("engine.failed"), detail));
    // A restore at launch tells only through the status line.
    if (!restoring) hooks_.error(L10n::t(QStringLiteral("engine.failed"), detail));
    if (startedHere && backend) {
        auto stopping = backend->stop();
        co_await stopping;
        if (!self) co_return;
    }
    if (generation == connectionGeneration_) setConnecting(false);
}

QCoro::Task<std::optional<QString>> EngineConnection::awaitHealthy(QString address, bool owned, qint64 generation,
                                                                   std::shared_ptr<CancelToken> token) {
    QPointer<EngineConnection> self = this;
    std::shared_ptr<InferenceRequestsPort> engine;
    try {
        engine = context_.inference(address);
    } catch (const std::exception& error) {
        co_return ModelDisplayPrivacy::error(error);
    }
    auto clock = context_.clock;
    const EngineTimings timings = context_.timings;
    const auto timeout = timings.healthTimeout;
    for (int attempt = 0; attempt < timings.healthAttempts; ++attempt) {
        if (owned && backendExited_) break;
        auto checking = engine->health(timeout, token);
        auto result = co_await checking;
        if (!self || !connectionCurrent(generation)) co_return QString();
        if (std::holds_alternative<std::monostate>(result)) co_return std::nullopt;
        if (owned && backendExited_) break;
        if (attempt + 1 < timings.healthAttempts) {
            if (!co_await sleepFor(*clock, timings.healthInterval, token)) co_return QString();
            if (!self || !connectionCurrent(generation)) co_return QString();
        }
    }
    if (owned && backendExited_) {
        const QString status = lastBackendExitStatus_ ? exitText(*lastBackendExitStatus_) : QString();
        co_return L10n::t(QStringLiteral("engine.exitedEarly")) + (status.isEmpty() ? QString() : u' ' + status);
    }
    co_return L10n::t(QStringLiteral("engine.notHealthy"));
}

void EngineConnection::onBackendExit(int status) {
    backendExited_ = true;
    lastBackendExitStatus_ = status;
    ownedBackendRunning_ = false;
    emit ownsBackendChanged();
    // While an attempt runs, it sees the exit itself; afterwards the engine is lost, with no restart.
    if (engineReady_ && !connecting_ && !hooks_.shuttingDown()) markEngineLost();
}

void EngineConnection::markEngineLost() {
    setEngineReady(false);
    setEngineStatus(L10n::t(QStringLiteral("engine.lost")));
}

// --- the realtime speech engine ---------------------------------------------------------------------

std::optional<SpeechLaunch> EngineConnection::speechLaunch() const {
    SpeechLaunch launch;
    const Preferences& preferences = hooks_.preferences();
    if (preferences.useLicensedModels) {
        const std::optional<RuntimeModels>& runtimeModels = hooks_.runtimeModels();
        if (runtimeModels) {
            auto found = runtimeModels->paths.find(QStringLiteral("realtime"));
            if (found != runtimeModels->paths.end()) launch.modelPath = found->second;
            launch.runDirectory = runtimeModels->runtimeDirectory;
        }
        // Installed models run with the bundle's engine, found again now rather than the stored path.
        launch.executable = Preferences::speechExecutableIn(Preferences::bundleResources(), Preferences::projectRoot());
    } else {
        launch.modelPath = preferences.realtimeModelPath;
        launch.executable = preferences.speechExecutable;
    }
    if (launch.modelPath.trimmed().isEmpty() || launch.executable.trimmed().isEmpty()) return std::nullopt;
    auto extra = context_.engineArguments.find(QStringLiteral("speech"));
    if (extra != context_.engineArguments.end()) launch.extraArguments = extra->second;
    return launch;
}

void EngineConnection::startRealtimeIfConfigured() {
    if (hooks_.shuttingDown() || !hooks_.preferences().realtimeEnabled || !context_.realtimeProcess) return;
    const std::optional<SpeechLaunch> launch = speechLaunch();
    if (!launch) return;
    const qint64 generation = ++realtimeGeneration_;
    realtimeTask_.emplace(runRealtimeStart(*launch, generation));
}

QCoro::Task<> EngineConnection::runRealtimeStart(SpeechLaunch launch, qint64 generation) {
    QPointer<EngineConnection> self = this;
    SpeechEnginePort* process = context_.realtimeProcess.get();
    if (process->ownsRunningProcess()) {
        auto stopping = process->stop();
        co_await stopping;
        if (!self || generation != realtimeGeneration_ || hooks_.shuttingDown()) co_return;
        clearRealtimeEndpoint();
    }
    auto starting = process->start(std::move(launch));
    const SpeechEnginePort::Started started = co_await starting;
    if (!self || generation != realtimeGeneration_ || hooks_.shuttingDown()) co_return;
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
    if (hooks_.listening()) hooks_.configureLive();
}

void EngineConnection::onSpeechExit(int) {
    if (hooks_.shuttingDown() || realtimeAddress_.isEmpty()) return;
    clearRealtimeEndpoint();
    setRealtimeStatus(L10n::t(QStringLiteral("speech.lost")));
    hooks_.resetPreview();
}

void EngineConnection::clearRealtimeEndpoint() {
    if (realtimeAddress_.isEmpty() && realtimeKey_.isEmpty()) return;
    realtimeAddress_.clear();
    realtimeKey_.clear();
    emit realtimeAddressChanged();
}

// --- the health monitor -----------------------------------------------------------------------------

void EngineConnection::startMonitor() {
    healthCancel_ = CancelToken::make();
    healthTask_.emplace(runHealthMonitor(healthCancel_));
}

QCoro::Task<> EngineConnection::runHealthMonitor(std::shared_ptr<CancelToken> token) {
    QPointer<EngineConnection> self = this;
    auto clock = context_.clock;
    const EngineTimings timings = context_.timings;
    int failures = 0;
    while (true) {
        if (!co_await sleepFor(*clock, timings.monitorInterval, token)) co_return;
        if (!self || hooks_.shuttingDown()) co_return;
        if (!engineReady_ || connecting_) {
            failures = 0;
            continue;
        }
        std::shared_ptr<InferenceRequestsPort> engine;
        try {
            engine = context_.inference(hooks_.preferences().backendURL);
        } catch (const std::exception&) {
            markEngineLost();
            continue;
        }
        auto checking = engine->health(timings.monitorTimeout, token);
        auto result = co_await checking;
        if (!self || token->cancelled() || hooks_.shuttingDown()) co_return;
        // An attempt that began meanwhile owns the status.
        if (!engineReady_ || connecting_) continue;
        if (std::holds_alternative<std::monostate>(result)) {
            failures = 0;
            continue;
        }
        if (isCancellation(std::get<std::exception_ptr>(result))) continue;
        if (++failures >= timings.monitorFailures) {
            failures = 0;
            markEngineLost();
        }
    }
}

// --- disconnect -------------------------------------------------------------------------------------

void EngineConnection::disconnect() {
    if (hooks_.captureActive() || hooks_.pendingCount() > 0) return;
    hooks_.interruptSummaries();
    ++connectionGeneration_;
    if (connectionCancel_) connectionCancel_->cancel();
    ++realtimeGeneration_;
    hooks_.resetLive();
    // Both stops are bounded by the process objects (lease, SIGTERM, SIGKILL of guardian and group).
    if (context_.realtimeProcess) {
        auto stopping = context_.realtimeProcess->stop();
        realtimeTask_.emplace(std::move(stopping));
    }
    clearRealtimeEndpoint();
    setRealtimeStatus(L10n::t(QStringLiteral("ui.8e7cd0980c4d1a76")));
    if (context_.backend) connectionTask_.emplace(context_.backend->stop());
    setConnecting(false);
    setEngineReady(false);
    setEngineStatus(L10n::t(QStringLiteral("ui.93ae902da0d34f75")));
}

void EngineConnection::cancelForShutdown() {
    ++connectionGeneration_;
    if (connectionCancel_) connectionCancel_->cancel();
    ++realtimeGeneration_;
    if (healthCancel_) healthCancel_->cancel();
}

QCoro::Task<> EngineConnection::stopProcesses() {
    // Both at once: each is bounded on its own, so the pair takes the longer bound, not the sum.
    std::optional<QCoro::Task<>> speech;
    std::optional<QCoro::Task<>> inference;
    if (context_.realtimeProcess) speech.emplace(context_.realtimeProcess->stop());
    if (context_.backend) inference.emplace(context_.backend->stop());
    if (speech) co_await *speech;
    if (inference) co_await *inference;
}
