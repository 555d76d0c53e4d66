#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <coroutine>
#include <memory>
#include <utility>
#include <ostream>
#include <vector>

#include "../../ZuvuruvUdar/FakeModelClock.h"
#include "Model/AppModel.h"
#include "Model/CommerceModel.h"
#include "TestApp.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// The order in which the shutdown reached each neighbour.
using CallLog = std::shared_ptr<QStringList>;

class FakePlayer final : public AudioPlayback {
  public:
    struct State {
        double duration = 60;
        double currentTime = 0;
        bool playing = false;
        float rate = 1;
        bool refusePlay = false;
        int plays = 0;
        bool stopped = false;
    };
    explicit FakePlayer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    double duration() const override { return state_->duration; }
    double currentTime() const override { return state_->currentTime; }
    void setCurrentTime(double seconds) override { state_->currentTime = seconds; }
    bool isPlaying() const override { return state_->playing; }
    float rate() const override { return state_->rate; }
    void setRate(float rate) override { state_->rate = rate; }
    bool play() override {
        if (state_->refusePlay) return false;
        ++state_->plays;
        state_->playing = true;
        return true;
    }
    void pause() override { state_->playing = false; }
    void stop() override {
        state_->playing = false;
        state_->stopped = true;
    }

  private:
    std::shared_ptr<State> state_;
};

// Hands out fake players and keeps the state of each, by file path.
struct FakePlayerFactory {
    std::vector<std::pair<QString, std::shared_ptr<FakePlayer::State>>> made;
    QString failWith;
    double duration = 60;

    AudioPlaybackFactory factory() {
        return [this](const QString& path) -> AudioPlaybackResult {
            if (!failWith.isEmpty()) return {nullptr, failWith};
            auto state = std::make_shared<FakePlayer::State>();
            state->duration = duration;
            made.emplace_back(path, state);
            return {std::make_unique<FakePlayer>(state), {}};
        };
    }
    std::shared_ptr<FakePlayer::State> last() const { return made.empty() ? nullptr : made.back().second; }
};

class FakeSummaryJobs final : public SummaryJobsPort {
  public:
    explicit FakeSummaryJobs(CallLog log) : log_(std::move(log)) {}
    void setHooks(Hooks hooks) override { this->hooks = std::move(hooks); }
    void interruptForForegroundWork() override { ++interruptions; }
    void cancel(const QUuid& lectureID) override { cancelled.push_back(lectureID); }
    void cancelAll() override { log_->append(QStringLiteral("summaries.cancelAll")); }
    bool submit(const Lecture& lecture) override {
        submitted.push_back(lecture.id);
        return acceptSubmit;
    }

    Hooks hooks;
    std::vector<QUuid> submitted;
    bool acceptSubmit = true;
    int interruptions = 0;
    std::vector<QUuid> cancelled;

  private:
    CallLog log_;
};

class FakeLiveTranslation final : public LiveTranslationPort {
  public:
    explicit FakeLiveTranslation(CallLog log) : log_(std::move(log)) {}
    void setAuthorize(std::function<QCoro::Task<HookOutcome>()> hook) override {
        authorize = std::move(hook);
    }
    bool hasPendingWork() const override { return pending; }
    void reset() override { log_->append(QStringLiteral("liveTranslation.reset")); }
    void setAddress(const QString& value) override { address = value; }
    void update(const QUuid& id, const QString& text, LectureLanguage, LectureLanguage) override {
        calls.append(QStringLiteral("update ") + id.toString() + u' ' + text);
    }
    void close(const QUuid& id) override { calls.append(QStringLiteral("close ") + id.toString()); }
    void settle(const QUuid& id) override { calls.append(QStringLiteral("settle ") + id.toString()); }
    void setPaused(bool value) override { calls.append(value ? QStringLiteral("pause") : QStringLiteral("resume")); }
    void setOnTranslation(std::function<void(const QUuid&, const QString&)> hook) override {
        onTranslation = std::move(hook);
    }
    void setOnError(std::function<void(const QString&)> hook) override { onError = std::move(hook); }

    std::function<QCoro::Task<HookOutcome>()> authorize;
    std::function<void(const QUuid&, const QString&)> onTranslation;
    std::function<void(const QString&)> onError;
    bool pending = false;
    QString address;
    QStringList calls;

  private:
    CallLog log_;
};

class FakeEngine final : public InferenceEnginePort {
  public:
    FakeEngine(CallLog log, QString name) : log_(std::move(log)), name_(std::move(name)) {}
    bool ownsRunningProcess() const override { return running; }
    QCoro::Task<> stop() override {
        log_->append(name_ + QStringLiteral(".stop"));
        running = false;
        co_return;
    }
    void setOnExit(std::function<void(int)> hook) override { onExit = std::move(hook); }
    QString start(const BackendLaunch& launch) override {
        launches.push_back(launch);
        if (!startError.isEmpty()) throw EngineProcessError(startError);
        running = true;
        return address;
    }
    bool running = false;
    std::function<void(int)> onExit;
    std::vector<BackendLaunch> launches;
    QString startError;
    QString address = QStringLiteral("http://127.0.0.1:9");

  private:
    CallLog log_;
    QString name_;
};

class FakeSpeechEngine final : public SpeechEnginePort {
  public:
    FakeSpeechEngine(CallLog log, QString name) : log_(std::move(log)), name_(std::move(name)) {}
    bool ownsRunningProcess() const override { return running; }
    QCoro::Task<> stop() override {
        log_->append(name_ + QStringLiteral(".stop"));
        running = false;
        co_return;
    }
    void setOnExit(std::function<void(int)> hook) override { onExit = std::move(hook); }
    QCoro::Task<Started> start(SpeechLaunch launch) override {
        launches.push_back(launch);
        co_return Started{std::nullopt, QStringLiteral("engine.notReady")};
    }
    bool running = false;
    std::function<void(int)> onExit;
    std::vector<SpeechLaunch> launches;

  private:
    CallLog log_;
    QString name_;
};

class FakeCapture final : public CapturePort {
  public:
    explicit FakeCapture(CallLog log) : log_(std::move(log)) {}
    void start(AudioSource, SegmenterConfig, Sink, std::shared_ptr<ClassroomRecordingWriter>) override {
        log_->append(QStringLiteral("capture.start"));
    }
    void stop() override { log_->append(QStringLiteral("capture.stop")); }

  private:
    CallLog log_;
};

class FakeRealtimePreview final : public RealtimePreviewPort {
  public:
    explicit FakeRealtimePreview(CallLog log) : log_(std::move(log)) {}
    void configure(const QString&, const QByteArray&) override {}
    void begin(const QUuid&, LectureLanguage) override {}
    void send(const QUuid&, const QByteArray&) override {}
    void end(const QUuid&, bool) override {}
    void cancel(const QUuid&) override {}
    void reset() override { log_->append(QStringLiteral("realtimePreview.reset")); }
    void setOnText(std::function<void(const QUuid&, const QString&, bool)>) override {}
    void setOnError(std::function<void(const QUuid&, const QString&)>) override {}

  private:
    CallLog log_;
};

class FakeCommerce final : public CommercePort {
  public:
    explicit FakeCommerce(CallLog log) : log_(std::move(log)) {}
    quint64 physicalMemory() const override { return memory; }
    void setOnModelsReady(std::function<void(RuntimeModels)> hook) override {
        onModelsReady = std::move(hook);
    }
    void refreshErrorCatalogue() override { ++catalogueRefreshes; }
    void restoreSession(bool prepareModels) override { restored.push_back(prepareModels); }
    QCoro::Task<> shutdown() override {
        log_->append(QStringLiteral("commerce.shutdown"));
        co_return;
    }
    void cancelForShutdown() override { log_->append(QStringLiteral("commerce.cancelForShutdown")); }
    QString hardwareRequirementsMessage() const override { return QStringLiteral("needs 16 GiB"); }
    void recordEvent(const QString& name) override { events.append(name); }
    bool downloading() const override { return downloadingNow; }
    std::optional<AccountIdentity> account() const override { return signedIn; }
    void clearVerification() override { ++verificationClears; }
    void setAccount(const std::optional<AccountIdentity>& value) {
        signedIn = value;
        emit accountChanged();
    }
    void setDownloading(bool value) {
        downloadingNow = value;
        emit downloadingChanged();
    }
    QStringList events;
    bool downloadingNow = false;
    std::optional<AccountIdentity> signedIn;
    int verificationClears = 0;

    quint64 memory = 32ull << 30;
    std::function<void(RuntimeModels)> onModelsReady;
    int catalogueRefreshes = 0;
    std::vector<bool> restored;

  private:
    CallLog log_;
};

class FakeUpdates final : public UpdatesPort {
  public:
    explicit FakeUpdates(CallLog log) : log_(std::move(log)) {}
    void setOnAttempted(std::function<void(Instant)> hook) override { onAttempted = std::move(hook); }
    void checkIfDue(bool, std::optional<Instant>) override { ++checks; }
    UpdateDisplay display() const override { return shown; }
    bool busy() const override { return false; }
    std::optional<QString> error() const override { return std::nullopt; }
    void check(bool quiet) override { requested.push_back(quiet); }
    void openDownload() override {}
    void installUIPreview() override {}
    std::vector<bool> requested;
    void setDisplay(UpdateDisplay::State state) {
        shown.state = state;
        emit displayChanged();
    }
    UpdateDisplay shown;
    QCoro::Task<> shutdown() override {
        log_->append(QStringLiteral("updates.shutdown"));
        co_return;
    }
    std::function<void(Instant)> onAttempted;
    int checks = 0;

  private:
    CallLog log_;
};

class FakeSubtitlePanel final : public SubtitlePanelPort {
  public:
    explicit FakeSubtitlePanel(Spec spec) : spec(std::move(spec)) {}
    void showWithoutActivating() override { shown = true; }
    void hide() override { shown = false; }
    void setTitle(const QString& title) override { spec.title = title; }
    bool hostsSubtitleSurface() const override { return true; }
    void setBackgroundOpacity(double opacity) override { this->opacity = opacity; }
    void requestRepaint(bool shadow) override { repaints += shadow ? 1 : 0; }

    Spec spec;
    bool shown = false;
    double opacity = -1;
    int repaints = 0;
};

// The answer to a save question that the test gives later (or a cancellation gives first).
struct HeldAnswer {
    std::coroutine_handle<> waiter;
    std::optional<QString> path;
    bool answered = false;

    void give(std::optional<QString> value) {
        if (answered) return;
        answered = true;
        path = std::move(value);
        if (waiter) std::exchange(waiter, {}).resume();
    }
    struct Awaiter {
        std::shared_ptr<HeldAnswer> held;
        bool await_ready() const noexcept { return held->answered; }
        void await_suspend(std::coroutine_handle<> handle) { held->waiter = handle; }
        std::optional<QString> await_resume() const { return held->path; }
    };
};

class FakeNoteExport final : public NoteExportIO {
  public:
    void copyText(const QString& text) override { clipboard = text; }
    // Answers with `chosenPath` at once, or, with `holdAnswers`, when the test calls answer().
    QCoro::Task<std::optional<QString>> chooseSaveFile(const QString& proposedName, ClassroomExportFormat,
                                                       std::shared_ptr<CancelToken> cancel) override {
        proposed.append(proposedName);
        // A copy: QCoro's return_value moves from a non-const lvalue, which would empty the member.
        const std::optional<QString> immediate = chosenPath;
        if (!holdAnswers) co_return immediate;
        auto held = std::make_shared<HeldAnswer>();
        this->held = held;
        if (cancel) cancel->onCancel([held] { held->give(std::nullopt); });
        HeldAnswer::Awaiter awaiter{held};
        const std::optional<QString> path = co_await awaiter;
        co_return path;
    }
    bool waitingForAnswer() const {
        const auto current = held.lock();
        return current && !current->answered;
    }
    void answer(std::optional<QString> path) {
        if (const auto current = held.lock()) current->give(std::move(path));
    }
    std::variant<QByteArray, QString> document(const Lecture& lecture, bool,
                                               const ClassroomExportOptions&) override {
        documented.push_back(lecture);
        if (!documentError.isEmpty()) return documentError;
        return QByteArray("document");
    }

    QString clipboard;
    QStringList proposed;
    std::optional<QString> chosenPath;
    bool holdAnswers = false;
    std::weak_ptr<HeldAnswer> held;
    QString documentError;
    std::vector<Lecture> documented;
};

// A model on a fresh temporary directory with every neighbour faked and a hand-driven clock.
struct ModelHarness {
    QTemporaryDir temporary;
    QString directory;
    std::shared_ptr<FakeModelClock> clock = std::make_shared<FakeModelClock>();
    CallLog log = std::make_shared<QStringList>();
    FakePlayerFactory players;
    std::vector<QUrl> openedSettings;
    QStringList openedDirectories;
    std::vector<FakeSubtitlePanel*> panels;
    std::shared_ptr<FakeNoteExport> noteExport = std::make_shared<FakeNoteExport>();
    FakeSummaryJobs* jobs = nullptr;
    FakeLiveTranslation* liveTranslation = nullptr;
    FakeEngine* backend = nullptr;
    FakeSpeechEngine* realtime = nullptr;
    FakeCommerce* commerce = nullptr;
    // Set before start(): the model gets a real service model, disabled as in the preview modes (and with
    // their sample states available), in place of the fake; `commerce` then stays null.
    bool disabledServiceModel = false;
    CommerceModel* serviceModel = nullptr;
    FakeUpdates* updates = nullptr;
    // Runs on the storage thread before each library write; a test may block or throw there.
    std::shared_ptr<std::function<void()>> beforeWrite = std::make_shared<std::function<void()>>();
    std::unique_ptr<AppModel> model;

    ModelHarness() {
        testApp();
        directory = temporary.path() + QStringLiteral("/data");
    }

    AppModelEnvironment environment(QStringList arguments = {QStringLiteral("VintraOffline")}) {
        AppModelEnvironment env;
        env.arguments = arguments;
        env.directoryOverride = directory;
        env.monitoringEnabled = false;
        env.places = {temporary.path() + QStringLiteral("/tmp"), temporary.path() + QStringLiteral("/share")};
        env.clock = clock;
        env.systemSettingsOpener = [this](const QUrl& url) { openedSettings.push_back(url); };
        env.directoryOpener = [this](const QString& path) { openedDirectories.append(path); };
        env.playbackFactory = players.factory();
        env.preferredLanguages = [] { return QStringList{QStringLiteral("en")}; };
        auto jobsOwned = std::make_unique<FakeSummaryJobs>(log);
        jobs = jobsOwned.get();
        env.summaryJobs = std::move(jobsOwned);
        auto translationOwned = std::make_unique<FakeLiveTranslation>(log);
        liveTranslation = translationOwned.get();
        env.liveTranslation = std::move(translationOwned);
        env.makeCommerce = [this](const QString& data, bool) -> std::unique_ptr<CommercePort> {
            if (disabledServiceModel) {
                CommerceModelSeams seams;
                seams.arguments = QStringList{QStringLiteral("VintraOffline"), QStringLiteral("--ui-smoke-test")};
                auto owned = std::make_unique<CommerceModel>(data, false, [] { return 32ull << 30; }, seams);
                serviceModel = owned.get();
                return owned;
            }
            auto owned = std::make_unique<FakeCommerce>(log);
            commerce = owned.get();
            return owned;
        };
        env.makeUpdates = [this](bool) {
            auto owned = std::make_unique<FakeUpdates>(log);
            updates = owned.get();
            return owned;
        };
        auto backendOwned = std::make_unique<FakeEngine>(log, QStringLiteral("backend"));
        backend = backendOwned.get();
        env.backend = std::move(backendOwned);
        auto realtimeOwned = std::make_unique<FakeSpeechEngine>(log, QStringLiteral("realtime"));
        realtime = realtimeOwned.get();
        env.realtimeProcess = std::move(realtimeOwned);
        env.realtimePreview = std::make_unique<FakeRealtimePreview>(log);
        env.capture = std::make_unique<FakeCapture>(log);
        env.subtitlePanelFactory = [this](const SubtitlePanelPort::Spec& spec) {
            auto panel = std::make_unique<FakeSubtitlePanel>(spec);
            panels.push_back(panel.get());
            return panel;
        };
        env.noteExport = noteExport;
        auto hook = beforeWrite;
        env.storageSeams.beforeLibraryWrite = [hook] {
            if (*hook) (*hook)();
        };
        return env;
    }

    AppModel& start(QStringList arguments = {QStringLiteral("VintraOffline")}) {
        model = std::make_unique<AppModel>(environment(std::move(arguments)));
        return *model;
    }

    QString file(const QString& name) const { return QDir(directory).filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(file(name)).absolutePath());
        QFile out(file(name));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
    }
    QByteArray read(const QString& name) const {
        QFile in(file(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    bool exists(const QString& name) const { return QFileInfo::exists(file(name)); }
    // The library as written to library.json (an empty library when there is none).
    Library stored() const { return LibraryStore(directory).load(); }

    // Drains the storage thread's continuations until `done`.
    template <typename Predicate>
    void waitFor(Predicate done) {
        ASSERT_TRUE(runUntil(*clock, done));
    }
};

inline unsigned modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

inline Lecture lectureNamed(const QString& title, double createdAt = 0) {
    Lecture lecture = Lecture::create(title);
    lecture.createdAt = Instant{createdAt};
    return lecture;
}

inline Transcript recordWith(const QString& source, Transcript::State state = Transcript::State::complete) {
    Transcript record = Transcript::create(source, source + QStringLiteral(" (translated)"), 0, 1);
    record.state = state;
    return record;
}

inline void writeLibrary(ModelHarness& harness, const Library& library) {
    harness.write(QStringLiteral("library.json"), QByteArray::fromStdString(library.toJson().dump(2)));
}

// Runs a coroutine to its end on the harness's event loop and clock.
template <typename T>
T await(ModelHarness& harness, QCoro::Task<T> task) {
    std::optional<T> result;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<> {
        out.emplace(co_await std::move(inner));
    };
    auto running = wrapper(std::move(task), result);
    EXPECT_TRUE(runUntil(*harness.clock, [&] { return result.has_value(); }));
    return result.value_or(T{});
}

inline void await(ModelHarness& harness, QCoro::Task<> task) {
    bool done = false;
    auto wrapper = [](QCoro::Task<> inner, bool& out) -> QCoro::Task<> {
        co_await std::move(inner);
        out = true;
    };
    auto running = wrapper(std::move(task), done);
    EXPECT_TRUE(runUntil(*harness.clock, [&] { return done; }));
}
