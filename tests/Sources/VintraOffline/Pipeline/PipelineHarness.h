#pragma once
// A whole application model on real engine processes: the real guardian, the fake inference runtime and
// speech engine of the build tree, capture over a synthetic backend, a temporary data directory and short
// engine time-outs. Waits are bounded polls of the event loop, never fixed sleeps.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <signal.h>
#include <cmath>
#include <memory>

#include "../Model/ModelFakes.h"
#include "Capture/AudioCapture.h"
#include "Capture/SyntheticAudioBackend.h"
#include "engines/EngineTestSupport.h"
#include "App/Shell/EngineAdapters.h"
#include "Services/EngineProcessRecord.h"
#include "Services/RealtimePreviewClient.h"
#include "Services/RuntimeLocator.h"

inline constexpr int kSampleRate = 16000;

// A harmonic tone (a voice-like buzz well above the segmenter's threshold).
inline std::vector<float> tone(double seconds, double fundamental = 180) {
    std::vector<float> out(static_cast<size_t>(seconds * kSampleRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double v = 0;
        for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * fundamental * h * t) / h;
        out[i] = static_cast<float>(0.2 * v);
    }
    return out;
}
inline std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<size_t>(seconds * kSampleRate), 0.0f);
}
inline void append(std::vector<float>& to, const std::vector<float>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Bursts of 1.2, 0.3 and 2 s, 1 s apart; the short one is discarded by the segmenter.
struct Bursts {
    std::vector<float> samples;
    std::vector<double> keptOnsets;
};
inline Bursts syntheticSpeech() {
    Bursts bursts;
    append(bursts.samples, silence(1.0));
    bursts.keptOnsets.push_back(1.0);
    append(bursts.samples, tone(1.2));
    append(bursts.samples, silence(1.0));
    append(bursts.samples, tone(0.3));
    append(bursts.samples, silence(1.0));
    bursts.keptOnsets.push_back(4.5);
    append(bursts.samples, tone(2.0, 220));
    append(bursts.samples, silence(1.5));
    return bursts;
}

// A process that still runs (a zombie has ended).
inline bool alive(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

// The preview client as the model's port, with a tap that sees each text before the model's own hook.
class TappedPreview final : public RealtimePreviewPort {
  public:
    using TextHook = std::function<void(const QUuid& id, const QString& text, bool final)>;
    explicit TappedPreview(RealtimePreviewClient& client) : client_(client) {}
    void configure(const QString& address, const QByteArray& key) override { client_.configure(address, key); }
    void begin(const QUuid& id, LectureLanguage language) override { client_.begin(id, language); }
    void send(const QUuid& id, const QByteArray& pcm16) override { client_.send(id, pcm16); }
    void end(const QUuid& id, bool keep) override { client_.end(id, keep); }
    void cancel(const QUuid& id) override { client_.cancel(id); }
    void reset() override { client_.reset(); }
    void setOnText(TextHook hook) override {
        client_.setOnText([this, hook = std::move(hook)](const QUuid& id, const QString& text, bool final) {
            if (tap) tap(id, text, final);
            if (hook) hook(id, text, final);
        });
    }
    void setOnError(std::function<void(const QUuid&, const QString&)> hook) override {
        client_.setOnError(std::move(hook));
    }

    TextHook tap;

  private:
    RealtimePreviewClient& client_;
};

struct PipelineHarness {
    QTemporaryDir temporary;
    QString directory;
    RuntimeLocator locator{bundleDirectory()};
    CallLog log = std::make_shared<QStringList>();
    std::shared_ptr<SyntheticAudioBackend::Script> script = std::make_shared<SyntheticAudioBackend::Script>();
    std::unique_ptr<BackendProcess> backend;
    std::unique_ptr<RealtimeSpeechProcess> speech;
    std::unique_ptr<RealtimePreviewClient> preview;
    TappedPreview* previewTap = nullptr;  // owned by the model
    FakeCommerce* commerce = nullptr;
    FakeLiveTranslation* translation = nullptr;
    QStringList inferenceArguments{QStringLiteral("--fake")};
    QStringList speechArguments{QStringLiteral("--fake")};
    EngineTimings timings;
    bool retainAudio = true;
    bool monitoring = false;
    QString modelPath;          // default: a name in the data directory (the fake engines read nothing)
    QString realtimeModelPath;
    QString companionModelPath;  // the real inference runtime translates finished segments with it
    bool soundServer = false;  // capture through the private sound server instead of the script
    std::string audioSource = "microphone";
    std::optional<std::string> sourceLanguage, targetLanguage;  // raw values for new lectures; absent: defaults
    BackgroundStorage::Seams seams;
    std::function<void(std::function<void(const QString&)>)> chooseImportFile;
    ObserverRegistrar observeSleep;
    std::function<ObserverToken()> holdCaptureActivity;
    // Empty: a recording fake live translation and no subtitle window.
    std::function<std::unique_ptr<LiveTranslationPort>()> makeLiveTranslation;
    SubtitlePanelFactory subtitlePanelFactory;
    // The data directory comes as the application's own start passes it, so the services count as on
    // (the launch restore reconnects); otherwise it is an override, and they are off.
    bool launchedLikeTheApplication = false;
    // Changes the written preferences last (a first start's seed, say).
    std::function<void(nlohmann::json&)> editPreferences;
    std::unique_ptr<AppModel> model;

    // `dataDirectory`: a folder of the caller's instead of a fresh one (a child process's, say).
    explicit PipelineHarness(const QString& dataDirectory = {}) {
        testApp();
        directory = dataDirectory.isEmpty() ? temporary.path() + QStringLiteral("/data") : dataDirectory;
        QDir().mkpath(directory);
        timings.healthInterval = 0.05;
        timings.monitorInterval = 0.2;
        timings.monitorTimeout = std::chrono::milliseconds(500);
        script->microphone = syntheticSpeech().samples;
    }

    ~PipelineHarness() {
        // Whatever a test left running ends here, in bounds.
        if (model && !model->shuttingDown()) finish(*model, model->shutdown());
    }

    // Hand-set models, the fake engines of the build tree, audio kept.
    void writePreferences() {
        nlohmann::json json = Preferences().toJson();
        json["useLicensedModels"] = false;
        json["modelPath"] =
            (modelPath.isEmpty() ? directory + QStringLiteral("/primary.gguf") : modelPath).toStdString();
        json["realtimeModelPath"] =
            (realtimeModelPath.isEmpty() ? directory + QStringLiteral("/realtime.gguf") : realtimeModelPath)
                .toStdString();
        if (!companionModelPath.isEmpty()) json["companionModelPath"] = companionModelPath.toStdString();
        json["speechExecutable"] = locator.speechEnginePath().toStdString();
        json["retainAudio"] = retainAudio;
        json["audioSource"] = audioSource;
        if (sourceLanguage) json["lastSourceLanguage"] = *sourceLanguage;
        if (targetLanguage) json["lastTargetLanguage"] = *targetLanguage;
        if (editPreferences) editPreferences(json);
        QFile file(directory + QStringLiteral("/preferences.json"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray::fromStdString(json.dump()));
    }

    AppModel& start() {
        writePreferences();
        EngineProcess::Timeouts short_{std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)};
        backend = std::make_unique<BackendProcess>(locator, directory, short_);
        speech = std::make_unique<RealtimeSpeechProcess>(
            locator, directory, short_,
            RealtimeReadyPolling{std::chrono::milliseconds(50), std::chrono::milliseconds(15000),
                                 std::chrono::milliseconds(1000)});
        preview = std::make_unique<RealtimePreviewClient>();
        AppModelEnvironment env;
        env.arguments = {QStringLiteral("VintraOffline")};
        if (launchedLikeTheApplication) {
            env.arguments << QStringLiteral("--data-directory") << directory;
        } else {
            env.directoryOverride = directory;
        }
        env.monitoringEnabled = monitoring;
        env.places = {temporary.path() + QStringLiteral("/tmp"), temporary.path() + QStringLiteral("/share")};
        env.preferredLanguages = [] { return QStringList{QStringLiteral("en")}; };
        env.summaryJobs = std::make_unique<FakeSummaryJobs>(log);
        if (makeLiveTranslation) {
            env.liveTranslation = makeLiveTranslation();
        } else {
            auto translationOwned = std::make_unique<FakeLiveTranslation>(log);
            translation = translationOwned.get();
            env.liveTranslation = std::move(translationOwned);
        }
        env.subtitlePanelFactory = subtitlePanelFactory;
        env.makeCommerce = [this](const QString&, bool) {
            auto owned = std::make_unique<FakeCommerce>(log);
            commerce = owned.get();
            return owned;
        };
        env.backend = std::make_unique<BackendProcessAdapter>(*backend);
        env.realtimeProcess = std::make_unique<RealtimeSpeechProcessAdapter>(*speech);
        auto tapped = std::make_unique<TappedPreview>(*preview);
        previewTap = tapped.get();
        env.realtimePreview = std::move(tapped);
        env.capture = std::make_unique<AudioCaptureAdapter>(
            soundServer ? std::make_unique<AudioCapture>()
                        : std::make_unique<AudioCapture>(SyntheticAudioBackend::factory(script)));
        env.engineArguments = {{QStringLiteral("inference"), inferenceArguments},
                               {QStringLiteral("speech"), speechArguments}};
        env.timings = timings;
        env.storageSeams = seams;
        env.chooseImportFile = chooseImportFile;
        env.observeSleep = observeSleep;
        env.holdCaptureActivity = holdCaptureActivity;
        model = std::make_unique<AppModel>(std::move(env));
        return *model;
    }

    bool connect() {
        model->connectEngines(true, false);
        return runUntil([&] { return !model->connecting(); }) && model->engineReady();
    }

    const Lecture& lecture() const { return model->library().lectures.front(); }
    std::vector<Transcript> records() const {
        const auto& list = lecture().records;
        return {list.begin(), list.end()};
    }
    int countIn(Transcript::State state) const {
        int count = 0;
        for (const auto& record : records()) count += record.state == state;
        return count;
    }
    QString segmentPath(const QString& name) const { return directory + QStringLiteral("/Segments/") + name; }
    // No complete record still names its segment file: every recognised record's segment has gone.
    bool segmentsReleased() const {
        for (const auto& record : records())
            if (record.state == Transcript::State::complete && record.audioFile) return false;
        return true;
    }

    std::optional<pid_t> enginePid(const QString& role) const {
        auto record = EngineProcessRecord::read(directory + QStringLiteral("/EngineProcesses"), role);
        if (!record) return std::nullopt;
        return record->enginePid;
    }

    template <typename T>
    static void finish(AppModel&, QCoro::Task<T>&& task) {
        bool done = false;
        auto waiter = [](QCoro::Task<T>& inner, bool& flag) -> QCoro::Task<> {
            co_await inner;
            flag = true;
        }(task, done);
        runUntil([&] { return done; }, 60000);
    }
};
