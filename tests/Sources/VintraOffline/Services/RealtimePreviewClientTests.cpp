// ctest-label: engines
// The realtime preview client against the fake speech engine (started through its guardian), and against a
// peer that never answers, for the bounds.

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "Services/AppError.h"
#include "Services/RealtimePreviewClient.h"
#include "Services/RealtimeSpeechProcess.h"
#include "Services/RecognizerLanguages.h"
#include "ZuvuruvUdar/L10n.h"
#include "engines/EngineTestSupport.h"

namespace {

using namespace std::chrono_literals;

QCoreApplication& application() {
    return engineTestApplication("RealtimePreviewClientTests");
}

struct Heard {
    QString text;
    bool final;
};

class RealtimeWithEngineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        application();
        data = new QTemporaryDir;
        QString bundle = bundleDirectory();
        speech = new RealtimeSpeechProcess(RuntimeLocator(bundle), data->path(), {}, {20ms, 20000ms, 2000ms});
        SpeechLaunch launch;
        launch.modelPath = data->path() + "/realtime.gguf";
        launch.extraArguments = {"--fake"};
        bool done = false;
        speech->start(launch, [&](std::optional<RealtimeEndpoint> result, QString) {
            endpoint = result;
            done = true;
        });
        runUntil([&] { return done; });
    }
    static void TearDownTestSuite() {
        bool stopped = false;
        speech->stop([&] { stopped = true; });
        runUntil([&] { return stopped; });
        delete speech;
        delete data;
    }
    void SetUp() override {
        ASSERT_TRUE(endpoint) << "the fake speech engine did not start";
        client.configure(endpoint->address, endpoint->key);
        client.setOnText([this](const QUuid& id, const QString& text, bool final) {
            heard[id].push_back({text, final});
        });
        client.setOnError([this](const QUuid& id, const QString& message) { errors[id] = message; });
    }

    static inline QTemporaryDir* data = nullptr;
    static inline RealtimeSpeechProcess* speech = nullptr;
    static inline std::optional<RealtimeEndpoint> endpoint;
    RealtimePreviewClient client;
    std::map<QUuid, std::vector<Heard>> heard;
    std::map<QUuid, QString> errors;
};

// 3.3 s of audio: ten partials' worth gives one mid-utterance final ("segment 1"), then the last partial,
// and the final after "end" carries everything joined.
TEST_F(RealtimeWithEngineTest, TextAccumulatesFinalsAndThePartial) {
    QUuid id = QUuid::createUuid();
    client.begin(id, LectureLanguage::English);
    QByteArray chunk(9600, '\0');  // 300 ms of PCM16 at 16 kHz
    for (int i = 0; i < 11; ++i) client.send(id, chunk);
    ASSERT_TRUE(runUntil([&] { return heard[id].size() >= 11; }));
    client.end(id, true);
    ASSERT_TRUE(runUntil([&] { return !heard[id].empty() && heard[id].back().final; }))
        << errors[id].toStdString();
    const auto& texts = heard[id];
    EXPECT_EQ(texts.front().text, "utterance 1");
    EXPECT_FALSE(texts.front().final);
    EXPECT_EQ(texts[9].text, "segment 1");
    EXPECT_EQ(texts[10].text, "segment 1 utterance 1");
    EXPECT_EQ(texts.back().text, "segment 1 utterance 1");
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const Heard& h) { return h.final; }), 1);
    EXPECT_TRUE(runUntil([&] { return client.openSessions() == 0; }));
    EXPECT_TRUE(errors.empty());
}

// Live capture sends the last audio and "end" together, without waiting for any answer: endpoint finals for
// that audio then arrive after "end" went out. The session ends only on the engine's last final, and its
// text holds every final. (The fake names its utterances by a count over the engine's life.)
TEST_F(RealtimeWithEngineTest, EndSentWithoutWaitingKeepsEveryFinal) {
    struct Case {
        int sends;
        int bytes;
        const char* finals;  // the endpoint finals the audio gives, before the utterance's last one
    };
    const Case cases[] = {
        {31, 3200, "segment 1 "},              // 3.1 s: one endpoint final
        {21, 9600, "segment 1 segment 2 "},    // 6.3 s: two
        {5, 3200, ""},                         // 0.5 s: partials only
        {0, 0, ""},                            // no audio at all
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.sends) + " x " + std::to_string(test.bytes));
        const QUuid id = QUuid::createUuid();
        client.begin(id, LectureLanguage::English);
        for (int i = 0; i < test.sends; ++i) client.send(id, QByteArray(test.bytes, '\0'));
        client.end(id, true);
        ASSERT_TRUE(runUntil([&] { return !heard[id].empty() && heard[id].back().final; }))
            << errors[id].toStdString();
        const auto& texts = heard[id];
        EXPECT_THAT(texts.back().text.toStdString(),
                    ::testing::MatchesRegex(std::string(test.finals) + "utterance [0-9]+"));
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const Heard& h) { return h.final; }), 1);
        EXPECT_TRUE(runUntil([&] { return client.openSessions() == 0; }));
        EXPECT_EQ(errors.count(id), 0u) << errors[id].toStdString();
    }
}

TEST_F(RealtimeWithEngineTest, AFifthSessionIsRefusedAndResetForgetsEverything) {
    std::vector<QUuid> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(QUuid::createUuid());
        client.begin(ids.back(), LectureLanguage::automatic);
    }
    EXPECT_EQ(client.openSessions(), 4);
    EXPECT_EQ(errors[ids[4]], L10n::t("realtime.sessionLimit"));
    client.cancel(ids[0]);
    EXPECT_EQ(client.openSessions(), 3);
    client.reset();
    EXPECT_EQ(client.openSessions(), 0);
    EXPECT_TRUE(client.address().isEmpty());
    EXPECT_FALSE(client.hasKey());
}

TEST_F(RealtimeWithEngineTest, AWrongKeyIsReportedAsAnError) {
    client.configure(endpoint->address, QByteArray(64, 'f'));
    QUuid id = QUuid::createUuid();
    client.begin(id, LectureLanguage::French);
    ASSERT_TRUE(runUntil([&] { return errors.count(id) > 0; }));
    EXPECT_EQ(client.openSessions(), 0);
    EXPECT_TRUE(heard[id].empty());
}

// A peer that accepts connections but never completes the handshake: nothing is ever answered.
class SilentPeer {
  public:
    SilentPeer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection,
                         [this] { held_.push_back(server_.nextPendingConnection()); });
    }
    QString address() const { return QStringLiteral("ws://127.0.0.1:%1").arg(server_.serverPort()); }

  private:
    QTcpServer server_;
    std::vector<QTcpSocket*> held_;
};

TEST(RealtimePreviewClientTest, FinalIsBoundedAfterEndAndQueuesAreBounded) {
    application();
    SilentPeer peer;
    RealtimePreviewClient client;
    client.configure(peer.address(), "key");
    client.setFinalTimeout(100ms);
    std::map<QUuid, QString> errors;
    client.setOnError([&](const QUuid& id, const QString& message) { errors[id] = message; });

    QUuid late = QUuid::createUuid();
    client.begin(late, LectureLanguage::German);
    client.end(late, true);
    ASSERT_TRUE(runUntil([&] { return errors.count(late) > 0; }));
    EXPECT_EQ(errors[late], L10n::t("realtime.noFinal"));

    QUuid flooded = QUuid::createUuid();
    client.begin(flooded, LectureLanguage::German);
    QByteArray second(32000, '\0');
    for (int i = 0; i < 70 && errors.count(flooded) == 0; ++i) client.send(flooded, second);
    EXPECT_EQ(errors[flooded], L10n::t("realtime.queueOverflow"));
    EXPECT_EQ(client.realtimeNotice(), L10n::t("realtime.queueOverflow"));
    EXPECT_EQ(client.openSessions(), 0);
}

// A peer that answers every socket's first message with the given texts, in order.
class ScriptedPeer {
  public:
    explicit ScriptedPeer(QStringList replies)
        : server_(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode), replies_(std::move(replies)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            QWebSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket] {
                for (const QString& reply : replies_) socket->sendTextMessage(reply);
            });
        });
    }
    QString address() const { return QStringLiteral("ws://127.0.0.1:%1").arg(server_.serverPort()); }

  private:
    QWebSocketServer server_;
    QStringList replies_;
};

TEST(RealtimePreviewClientTest, MessagesWithMembersOfTheWrongTypeAreIgnored) {
    application();
    ScriptedPeer peer({R"({"type":"partial","text":5})", R"({"type":7,"text":"x"})",
                       R"({"type":"final","text":null})", R"(["not","an","object"])",
                       R"({"type":"partial","text":"still here"})", R"({"type":"error","message":{"nested":true}})"});
    RealtimePreviewClient client;
    client.configure(peer.address(), "key");
    std::vector<Heard> heard;
    std::vector<QString> errors;
    client.setOnText([&](const QUuid&, const QString& text, bool final) { heard.push_back({text, final}); });
    client.setOnError([&](const QUuid&, const QString& message) { errors.push_back(message); });

    const QUuid id = QUuid::createUuid();
    client.begin(id, LectureLanguage::English);
    ASSERT_TRUE(runUntil([&] { return !errors.empty(); }));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, "still here");
    EXPECT_FALSE(heard[0].final);
    ASSERT_EQ(errors.size(), 1u) << "an error message without a usable reason still ends the session";
    EXPECT_EQ(errors[0], L10n::t("realtime.connectionFailed"));
}

// A final that arrives after "end" without the mark is an endpoint's: the session stays open for the last.
TEST(RealtimePreviewClientTest, OnlyTheMarkedFinalEndsTheSession) {
    application();
    ScriptedPeer peer({R"({"type":"final","text":"one"})", R"({"type":"final","text":"two","last":"yes"})",
                       R"({"type":"final","text":"three","last":false})",
                       R"({"type":"final","text":"last","last":true})"});
    RealtimePreviewClient client;
    client.configure(peer.address(), "key");
    std::vector<Heard> heard;
    client.setOnText([&](const QUuid&, const QString& text, bool final) { heard.push_back({text, final}); });
    const QUuid id = QUuid::createUuid();
    client.begin(id, LectureLanguage::English);
    client.end(id, true);
    ASSERT_TRUE(runUntil([&] { return !heard.empty() && heard.back().final; }));
    ASSERT_EQ(heard.size(), 3u) << "a mistyped mark makes the message unusable";
    EXPECT_EQ(heard[0].text, "one");
    EXPECT_FALSE(heard[0].final);
    EXPECT_EQ(heard[1].text, "one three");
    EXPECT_FALSE(heard[1].final);
    EXPECT_EQ(heard[2].text, "one three last");
    EXPECT_EQ(client.openSessions(), 0);
}

TEST(RealtimePreviewClientTest, OnlyLoopbackWebSocketAddressesAreConfigured) {
    application();
    RealtimePreviewClient client;
    for (const char* address : {"ws://localhost:1234", "wss://127.0.0.1:1234", "http://127.0.0.1:1234",
                                "ws://127.0.0.1", "ws://10.0.0.1:1234", "ws://127.0.0.1:1234/x",
                                // forms QUrl rewrites to 127.0.0.1: the written text decides
                                "ws://127.1:1234", "ws://2130706433:1234", "ws://0x7f.0.0.1:1234",
                                "WS://127.0.0.1:1234", "ws://@127.0.0.1:1234", "ws://127.0.0.1:1234#"}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(client.configure(address, "key"), AppError);
    }
    EXPECT_NO_THROW(client.configure("ws://127.0.0.1:1234", "key"));
}

TEST(RecognizerLanguagesTest, EveryLectureLanguageHasItsCode) {
    const std::vector<std::pair<LectureLanguage, QString>> table = {
        {LectureLanguage::automatic, "auto"},   {LectureLanguage::English, "en-US"},
        {LectureLanguage::Chinese, "zh-CN"},    {LectureLanguage::Japanese, "ja-JP"},
        {LectureLanguage::Korean, "ko-KR"},     {LectureLanguage::French, "fr-FR"},
        {LectureLanguage::German, "de-DE"},     {LectureLanguage::Spanish, "es-ES"},
        {LectureLanguage::Italian, "it-IT"},    {LectureLanguage::Portuguese, "pt-PT"},
        {LectureLanguage::Russian, "ru-RU"},    {LectureLanguage::Arabic, "ar"},
        {LectureLanguage::Vietnamese, "vi-VN"}, {LectureLanguage::Thai, "th-TH"},
    };
    EXPECT_EQ(table.size(), static_cast<size_t>(allLectureLanguages().size()));
    for (const auto& [language, code] : table) EXPECT_EQ(recognizerLanguageCode(language), code);
}

}  // namespace
