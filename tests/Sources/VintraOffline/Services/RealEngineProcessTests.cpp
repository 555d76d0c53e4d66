// ctest-label: engines
// Both engines in real mode, started through the real guardian by the application's launchers and spoken to
// by its clients: the trained tiny CTC model with the real voice-activity model, the phrase table as the
// translator. Recognition, translation, the summary refusal, a front held by idle connections, the live
// preview's last final, and nothing left running after a stop.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Services/AppError.h"
#include "Services/BackendProcess.h"
#include "Services/EngineProcessRecord.h"
#include "Services/InferenceClient.h"
#include "Services/RealtimePreviewClient.h"
#include "Services/RealtimeSpeechProcess.h"
#include "ZuvuruvUdar/L10n.h"
#include "engines/EngineTestSupport.h"

namespace {

using namespace std::chrono_literals;

const QString kTinyModel = QStringLiteral(VINTRA_FIXTURE_MODELS_DIR "/tiny-ctc-en.gguf");
const QString kRealVad = QStringLiteral(VINTRA_FIXTURE_MODELS_DIR "/silero-vad-v6.gguf");
const char* const kFirst = "please stop yellow seven";
const char* const kSecond = "six blue three wednesday teacher";
const char* const kFirstInFrench = "arrete jaune sept s'il vous plait";

QCoreApplication& application() {
    return engineTestApplication("RealEngineProcessTests");
}

bool alive(pid_t pid) {
    return processStartTime(pid).has_value();
}

// espeak-ng through sox: 16 kHz mono 16-bit samples.
QByteArray synthesise(const std::string& text) {
    const std::string command = "espeak-ng -v en-gb-x-gbcwmd -s 175 --stdout '" + text +
                                "' | sox -D -t wav - -t raw -r 16000 -c 1 -b 16 -e signed-integer -";
    QByteArray out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, qsizetype(n));
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

QByteArray le(quint32 v, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QByteArray wavOf(const QByteArray& pcm) {
    return "RIFF" + le(quint32(36 + pcm.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4) +
           le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(quint32(pcm.size()), 4) + pcm;
}

std::optional<pid_t> enginePid(const QString& data, const QString& role) {
    std::optional<EngineProcessRecord> record;
    runUntil([&] {
        record = EngineProcessRecord::read(data + "/EngineProcesses", role);
        return record && record->state == EngineProcessRecord::State::running;
    });
    if (!record || record->state != EngineProcessRecord::State::running) return std::nullopt;
    return record->enginePid;
}

// Waits for one client completion and hands back what it gave.
template <typename T, typename Start>
std::optional<std::variant<T, std::exception_ptr>> await(Start start, int patienceMs = kEngineTestPatienceMs) {
    std::optional<std::variant<T, std::exception_ptr>> result;
    auto call = start([&](std::variant<T, std::exception_ptr> r) { result = std::move(r); });
    runUntil([&] { return result.has_value(); }, patienceMs);
    return result;
}

QString errorText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// A loopback connection that sends nothing.
class IdleConnection {
  public:
    explicit IdleConnection(quint16 port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~IdleConnection() { ::close(fd_); }
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;
    bool connected() const { return connected_; }

  private:
    int fd_;
    bool connected_ = false;
};

class RealEngineProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(QDir().mkpath(data.path() + "/models"));
        ASSERT_TRUE(QFile::copy(kTinyModel, data.path() + "/models/asr.gguf"));
        ASSERT_TRUE(QFile::copy(kRealVad, data.path() + "/models/vad.gguf"));
        QFile table(data.path() + "/phrases.tsv");
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(QByteArray(kFirst) + "\tfr-FR\t" + kFirstInFrench + "\n");
    }

    QTemporaryDir data;
    RuntimeLocator locator{bundleDirectory()};
};

TEST_F(RealEngineProcessTest, InferenceRuntimeRecognisesTranslatesRefusesSummariesAndStops) {
    const QByteArray pcm = synthesise(kFirst);
    ASSERT_FALSE(pcm.isEmpty()) << "espeak-ng and sox are needed";
    const QByteArray wav = wavOf(pcm);
    BackendProcess backend(locator, data.path());
    BackendLaunch launch;
    launch.modelPath = data.path() + "/models";
    launch.companionModelPath = data.path() + "/phrases.tsv";
    const QString address = backend.start(launch);
    InferenceClient client(address);
    bool healthy = false;
    ASSERT_TRUE(runUntil([&] {
        auto r = await<std::monostate>([&](auto done) { return client.health(2s, done); });
        healthy = r && r->index() == 0;
        return healthy;
    }));
    const auto engine = enginePid(data.path(), "inference");
    ASSERT_TRUE(engine);

    auto warm = await<std::monostate>(
        [&](auto done) { return client.warmup(std::pair{LectureLanguage::English, LectureLanguage::French}, done); },
        120000);
    ASSERT_TRUE(warm);
    ASSERT_EQ(warm->index(), 0u) << errorText(std::get<1>(*warm)).toStdString();

    auto recognised = await<RecognitionResult>(
        [&](auto done) { return client.recognize(wav, LectureLanguage::English, LectureLanguage::French, done); }, 60000);
    ASSERT_TRUE(recognised);
    ASSERT_EQ(recognised->index(), 0u) << errorText(std::get<1>(*recognised)).toStdString();
    EXPECT_EQ(std::get<0>(*recognised).text, kFirst);
    EXPECT_EQ(std::get<0>(*recognised).translation, kFirstInFrench);

    std::optional<TranslationUpdate> last;
    std::optional<std::exception_ptr> ended;
    auto stream = client.translateStream(
        kFirst, LectureLanguage::French, [&](TranslationUpdate u) { last = u; },
        [&](std::exception_ptr e) { ended = e; });
    ASSERT_TRUE(runUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(*ended);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->final);
    EXPECT_EQ(last->text, kFirstInFrench);

    auto digest = await<QString>([&](auto done) { return client.summaryDigest(kFirst, SummaryContext{}, done); });
    ASSERT_TRUE(digest);
    ASSERT_EQ(digest->index(), 1u);
    EXPECT_EQ(errorText(std::get<1>(*digest)),
              L10n::t("ui.48c28d9bc81a6e7e",
                      QStringLiteral("no summary model: this inference runtime has no language model for summaries")));

    // More idle connections than the front serves: the head deadline (10 s) frees it for a health check.
    const quint16 port = QUrl(address).port();
    std::vector<std::unique_ptr<IdleConnection>> idle;
    for (int i = 0; i < 70; ++i) idle.push_back(std::make_unique<IdleConnection>(port));
    const auto asked = std::chrono::steady_clock::now();
    InferenceClient fresh(address);  // a new connection: the first client's kept-alive ones would skip the queue
    healthy = false;
    runUntil([&] {
        auto r = await<std::monostate>([&](auto done) { return fresh.health(2s, done); });
        healthy = r && r->index() == 0;
        return healthy;
    }, 60000);
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(healthy);
    EXPECT_LT(waited, 10s + 5s) << "the head deadline and a busy machine's slack";

    const pid_t guardian = *backend.process()->process();
    bool stopped = false;
    backend.stop([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_FALSE(alive(*engine));
    EXPECT_FALSE(alive(guardian));
}

struct Heard {
    QString text;
    bool final;
};

TEST_F(RealEngineProcessTest, SpeechEngineSessionEndedStraightAfterItsAudioKeepsTheWholeText) {
    QByteArray pcm = synthesise(kFirst);
    ASSERT_FALSE(pcm.isEmpty()) << "espeak-ng and sox are needed";
    pcm += QByteArray(48000, '\0');  // 1.5 s of silence: the voice-activity endpoint
    pcm += synthesise(kSecond);
    pcm += QByteArray(16000, '\0');

    RealtimeSpeechProcess speech(locator, data.path(), {}, {50ms, 120000ms, 2000ms});
    SpeechLaunch launch;
    launch.modelPath = kTinyModel;
    launch.vadModelPath = kRealVad;
    std::optional<RealtimeEndpoint> endpoint;
    QString failure = "pending";
    speech.start(launch, [&](std::optional<RealtimeEndpoint> result, QString key) {
        endpoint = std::move(result);
        failure = key;
    });
    ASSERT_TRUE(runUntil([&] { return failure != "pending"; }, 150000));
    ASSERT_TRUE(endpoint) << failure.toStdString();
    const auto engine = enginePid(data.path(), "speech");
    ASSERT_TRUE(engine);

    RealtimePreviewClient client;
    client.configure(endpoint->address, endpoint->key);
    std::map<QUuid, std::vector<Heard>> heard;
    std::map<QUuid, QString> errors;
    client.setOnText([&](const QUuid& id, const QString& text, bool final) { heard[id].push_back({text, final}); });
    client.setOnError([&](const QUuid& id, const QString& message) { errors[id] = message; });
    client.setFinalTimeout(60s);  // the engine recognises what is still queued before it answers "end"
    const QUuid id = QUuid::createUuid();
    client.begin(id, LectureLanguage::English);
    for (qsizetype at = 0; at < pcm.size(); at += 3200) client.send(id, pcm.mid(at, 3200));
    client.end(id, true);
    ASSERT_TRUE(runUntil([&] { return errors.count(id) || (!heard[id].empty() && heard[id].back().final); }, 90000));
    ASSERT_EQ(errors.count(id), 0u) << errors[id].toStdString();
    const auto& texts = heard[id];
    // The whole text up to the audio's last words, which arrived just before "end"; the small model may
    // miss a word on the way, never the tail.
    const QString last = texts.back().text;
    const QString spoken = QString(kFirst) + " " + kSecond;
    EXPECT_TRUE(last.startsWith(kFirst)) << last.toStdString();
    EXPECT_TRUE(last.endsWith(spoken.section(' ', -2))) << last.toStdString();
    EXPECT_LE(std::abs(last.count(' ') - spoken.count(' ')), 1) << last.toStdString();
    EXPECT_GT(texts.size(), 1u) << "partials and the endpoint final come before the last final";
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const Heard& h) { return h.final; }), 1);
    EXPECT_TRUE(runUntil([&] { return client.openSessions() == 0; }));

    const pid_t guardian = *speech.process()->process();
    bool stopped = false;
    speech.stop([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_FALSE(alive(*engine));
    EXPECT_FALSE(alive(guardian));
}

// A model the library refuses: the speech engine ends at once with the library's text in its log; the
// inference runtime stays up, its warm-up answers with the text, and recognition fails without a result.
TEST_F(RealEngineProcessTest, ABrokenModelEndsTheSpeechEngineAndFailsTheRuntimesWarmUpWithItsText) {
    const QString broken = testsDirectory() + "/../test-models/broken-geometry.gguf";
    ASSERT_TRUE(QFileInfo::exists(broken)) << "build the test models first";

    RealtimeSpeechProcess speech(locator, data.path(), {}, {50ms, 120000ms, 2000ms});
    SpeechLaunch launch;
    launch.modelPath = broken;
    launch.vadModelPath = kRealVad;
    QString failure = "pending";
    speech.start(launch, [&](std::optional<RealtimeEndpoint>, QString key) { failure = key; });
    ASSERT_TRUE(runUntil([&] { return failure != "pending"; }, 60000));
    EXPECT_EQ(failure, "engine.exitedEarly");
    EXPECT_TRUE(runUntil([&] { return !speech.ownsRunningProcess(); }));
    QFile speechLog(data.path() + "/realtime.log");
    ASSERT_TRUE(speechLog.open(QIODevice::ReadOnly));
    const std::string speechLines = speechLog.readAll().toStdString();
    EXPECT_THAT(speechLines, ::testing::HasSubstr("engine ended by itself exit=1"));
    const std::string text = "invalid model geometry: asr.encoder.n_heads=5";
    EXPECT_THAT(speechLines, ::testing::HasSubstr("speech-engine: " + text));

    BackendProcess backend(locator, data.path());
    BackendLaunch runtime;
    runtime.modelPath = broken;
    runtime.companionModelPath = data.path() + "/phrases.tsv";
    InferenceClient client(backend.start(runtime));
    ASSERT_TRUE(runUntil([&] {
        auto r = await<std::monostate>([&](auto done) { return client.health(2s, done); });
        return r && r->index() == 0;
    }));
    auto warm = await<std::monostate>([&](auto done) { return client.warmup(std::nullopt, done); }, 60000);
    ASSERT_TRUE(warm);
    ASSERT_EQ(warm->index(), 1u);
    EXPECT_THAT(errorText(std::get<1>(*warm)).toStdString(), ::testing::HasSubstr(text));
    auto health = await<std::monostate>([&](auto done) { return client.health(2s, done); });
    ASSERT_TRUE(health);
    EXPECT_EQ(health->index(), 0u) << "the runtime stays up";
    auto recognised = await<RecognitionResult>([&](auto done) {
        return client.recognize(wavOf(QByteArray(32000, '\0')), LectureLanguage::English, LectureLanguage::French, done);
    }, 60000);
    ASSERT_TRUE(recognised);
    ASSERT_EQ(recognised->index(), 1u);
    EXPECT_THAT(errorText(std::get<1>(*recognised)).toStdString(), ::testing::HasSubstr(text));

    bool stopped = false;
    backend.stop([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
}

}  // namespace
