// ctest-label: engines
// The inference client: the address rule, the streamed translation (against a scripted HTTP peer, with an
// injected clock for the coalescing), summary failures, the multipart shape, and real exchanges with the
// fake runtime started through its guardian.

#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "Services/AppError.h"
#include "Services/BackendProcess.h"
#include "Services/DebugHTTPLog.h"
#include "Services/InferenceClient.h"
#include "Services/SummaryRuntimeError.h"
#include "ZuvuruvUdar/L10n.h"
#include "engines/EngineTestSupport.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

QCoreApplication& application() {
    return engineTestApplication("InferenceClientTests");
}

// A one-shot HTTP peer: records the request and answers with scripted bytes. `hold` keeps the connection
// open after the answer (a stream that never ends by itself).
class ScriptedPeer {
  public:
    explicit ScriptedPeer(QByteArray answer, bool hold = false) : answer_(std::move(answer)), hold_(hold) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                request_ += socket->readAll();
                qsizetype headerEnd = request_.indexOf("\r\n\r\n");
                if (headerEnd < 0 || answered_) return;
                QByteArray lower = request_.left(headerEnd).toLower();
                qsizetype at = lower.indexOf("content-length:");
                qsizetype length =
                    at < 0 ? 0
                           : lower.mid(at + 15, lower.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                if (request_.size() < headerEnd + 4 + length) return;
                answered_ = true;
                socket->write(answer_);
                socket->flush();
                if (!hold_) socket->disconnectFromHost();
            });
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QString localhostAddress() const {
        return QStringLiteral("http://localhost:%1").arg(server_.serverPort());
    }
    const QByteArray& request() const { return request_; }

  private:
    QTcpServer server_;
    QByteArray answer_;
    QByteArray request_;
    bool hold_;
    bool answered_ = false;
};

QByteArray sse(const QByteArray& events, const QByteArray& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" + events;
}

QByteArray jsonReply(const QByteArray& status, const QByteArray& body) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

QString describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.text();
    } catch (const LocalizedError& error) {
        return error.errorDescription();
    } catch (...) {
        return "?";
    }
}

struct StreamOutcome {
    std::vector<TranslationUpdate> updates;
    bool ended = false;
    std::exception_ptr failure;
};

StreamOutcome stream(const QString& address,
                     std::function<std::chrono::steady_clock::time_point()> clock = {}) {
    InferenceClient client(address);
    if (clock) client.setClock(clock);
    StreamOutcome outcome;
    client.translateStream(
        "hello", LectureLanguage::French,
        [&](TranslationUpdate update) { outcome.updates.push_back(update); },
        [&](std::exception_ptr failure) {
            outcome.ended = true;
            outcome.failure = failure;
        });
    runUntil([&] { return outcome.ended; });
    return outcome;
}

class InferenceClientTest : public ::testing::Test {
  protected:
    void SetUp() override { application(); }
};

TEST_F(InferenceClientTest, OnlyLoopbackHttpAddressesAreAccepted) {
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000", true},
        {"http://127.0.0.1:8000/", true},
        {"http://localhost:8000", true},
        {"http://[::1]:8000", true},
        {"http://127.0.0.1", true},
        {"https://127.0.0.1:8000", false},
        {"HTTP://127.0.0.1:8000", false},
        {"ws://127.0.0.1:8000", false},
        {"http://192.168.1.2:8000", false},
        {"http://example.com", false},
        {"http://127.0.0.2:8000", false},
        {"http://user@127.0.0.1:8000", false},
        {"http://user:pw@127.0.0.1:8000", false},
        {"http://127.0.0.1:8000/v1", false},
        {"http://127.0.0.1:8000?x=1", false},
        {"http://127.0.0.1:8000#top", false},
        {"", false},
        {"127.0.0.1:8000", false},
        // Forms QUrl rewrites to an accepted host: the written text decides.
        {"http://127.1:8000", false},
        {"http://2130706433:8000", false},
        {"http://0x7f.0.0.1:8000", false},
        {"http://LOCALHOST:8000", false},
        {"http://[0:0:0:0:0:0:0:1]:8000", false},
        {"http://@127.0.0.1:8000", false},
        {"http://127.0.0.1:8000?", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.address);
        if (test.accepted) {
            EXPECT_NO_THROW(InferenceClient client(test.address));
        } else {
            try {
                InferenceClient client(test.address);
                ADD_FAILURE() << "accepted";
            } catch (const AppError& error) {
                EXPECT_EQ(error.text(), L10n::t("ui.fb138df4edf36175"));
            }
        }
    }
}

TEST_F(InferenceClientTest, StreamYieldsChunksThenTheFinal) {
    ScriptedPeer peer(
        sse("event: chunk\ndata: {\"text\":\"bon\"}\n\nevent: chunk\ndata: {\"text\":\"jour\"}\n\n"
            "event: final\ndata: {\"translation\":\"bonjour\"}\n\n"));
    // Chunks 0.1 s apart: both are yielded.
    auto now = std::chrono::steady_clock::time_point{};
    StreamOutcome outcome = stream(peer.address(), [&] { return now += 100ms; });
    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.failure) << describe(outcome.failure).toStdString();
    ASSERT_EQ(outcome.updates.size(), 3u);
    EXPECT_EQ(outcome.updates[0].text, "bon");
    EXPECT_EQ(outcome.updates[1].text, "bonjour");
    EXPECT_FALSE(outcome.updates[1].final);
    EXPECT_EQ(outcome.updates[2].text, "bonjour");
    EXPECT_TRUE(outcome.updates[2].final);
    EXPECT_THAT(peer.request().toStdString(), HasSubstr("POST /v1/translate/stream"));
    EXPECT_THAT(peer.request().toStdString(), HasSubstr(R"("target_language":"French")"));
}

TEST_F(InferenceClientTest, StreamCoalescesUpdatesWithin80Milliseconds) {
    ScriptedPeer peer(
        sse("event: chunk\ndata: {\"text\":\"a\"}\n\nevent: chunk\ndata: {\"text\":\"b\"}\n\n"
            "event: chunk\ndata: {\"text\":\"c\"}\n\nevent: chunk\ndata: {\"text\":\"d\"}\n\n"
            "event: final\ndata: {\"translation\":\"abcd\"}\n\n"));
    // The clock reads 0, 50, 80 and 100 ms at the four chunks.
    std::vector<int> times = {0, 50, 80, 100};
    size_t read = 0;
    StreamOutcome outcome = stream(peer.address(), [&] {
        return std::chrono::steady_clock::time_point{} +
               std::chrono::milliseconds(times[std::min(read++, times.size() - 1)]);
    });
    ASSERT_FALSE(outcome.failure) << describe(outcome.failure).toStdString();
    std::vector<QString> texts;
    for (const auto& update : outcome.updates) texts.push_back(update.text);
    EXPECT_THAT(texts, ::testing::ElementsAre("a", "abc", "abcd"));
    EXPECT_TRUE(outcome.updates.back().final);
}

TEST_F(InferenceClientTest, StreamFailuresCarryTheirTexts) {
    struct Case {
        const char* name;
        QByteArray answer;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"error with message", sse("event: error\ndata: {\"message\":\"model crashed\"}\n\n"),
         "model crashed"},
        {"error without message", sse("event: error\ndata: {}\n\n"), L10n::t("ui.f913d810ad2af9b9")},
        {"final without translation", sse("event: final\ndata: {\"text\":\"x\"}\n\n"),
         L10n::t("ui.a601968c04948db3")},
        {"missing final", sse("event: chunk\ndata: {\"text\":\"a\"}\n\n"), L10n::t("ui.12f9f3c1607d0ef5")},
        {"final without its blank line", sse("event: final\ndata: {\"translation\":\"x\"}\n"),
         L10n::t("ui.12f9f3c1607d0ef5")},
        {"invalid UTF-8", sse("event: chunk\ndata: \xff\xfe\n\n"), "Invalid UTF-8 in subtitle stream"},
        {"non-2xx", jsonReply("500 Internal Server Error", "{}"), L10n::t("ui.f502b4483dff0e6a")},
        {"redirect is not followed",
         "HTTP/1.1 302 Found\r\nLocation: http://example.com/\r\nContent-Length: 0\r\n\r\n",
         L10n::t("ui.f502b4483dff0e6a")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedPeer peer(test.answer);
        StreamOutcome outcome = stream(peer.address());
        ASSERT_TRUE(outcome.ended);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(describe(outcome.failure), test.expected);
    }
}

TEST_F(InferenceClientTest, CancelledStreamSimplyEnds) {
    ScriptedPeer peer(sse("event: chunk\ndata: {\"text\":\"a\"}\n\n"), /*hold=*/true);
    InferenceClient client(peer.address());
    StreamOutcome outcome;
    std::shared_ptr<InferenceCall> call;
    call = client.translateStream(
        "hello", LectureLanguage::German,
        [&](TranslationUpdate update) {
            outcome.updates.push_back(update);
            call->cancel();
        },
        [&](std::exception_ptr failure) {
            outcome.ended = true;
            outcome.failure = failure;
        });
    ASSERT_TRUE(runUntil([&] { return outcome.ended; }));
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.updates.size(), 1u);
}

TEST_F(InferenceClientTest, LocalhostFallsBackFromIpv4ToIpv6) {
    QTcpServer v6;
    if (!v6.listen(QHostAddress::LocalHostIPv6)) GTEST_SKIP() << "no IPv6 loopback here";
    // Nothing listens on 127.0.0.1 at that port (checked), so the first attempt is refused.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, v6.serverPort())) GTEST_SKIP() << "port busy on IPv4";
    probe.close();
    QByteArray request;
    QObject::connect(&v6, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = v6.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
            request += socket->readAll();
            socket->write(jsonReply("200 OK", R"({"status":"ok"})"));
            socket->disconnectFromHost();
        });
    });
    InferenceClient client(QStringLiteral("http://localhost:%1").arg(v6.serverPort()));
    std::optional<bool> healthy;
    client.health(
        2s, [&](std::variant<std::monostate, std::exception_ptr> result) { healthy = result.index() == 0; });
    ASSERT_TRUE(runUntil([&] { return healthy.has_value(); }));
    EXPECT_TRUE(*healthy);
    EXPECT_THAT(request.toStdString(), HasSubstr("GET /health"));
}

TEST_F(InferenceClientTest, RedirectsAreDeliveredNotFollowed) {
    ScriptedPeer peer(
        "HTTP/1.1 307 Temporary Redirect\r\nLocation: /health-elsewhere\r\nContent-Length: 0\r\n"
        "Connection: close\r\n\r\n");
    InferenceClient client(peer.address());
    std::optional<std::variant<std::monostate, std::exception_ptr>> result;
    client.health(2s, [&](std::variant<std::monostate, std::exception_ptr> r) { result = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_EQ(result->index(), 1u);
    EXPECT_EQ(describe(std::get<1>(*result)), "HTTP 307");
    EXPECT_EQ(peer.request().count("GET "), 1);
}

TEST_F(InferenceClientTest, SilentPeersTimeOutAndCancelledRequestsSayCancelled) {
    ScriptedPeer silent("", /*hold=*/true);  // accepts, reads, never answers
    InferenceClient client(silent.address());
    std::optional<std::variant<std::monostate, std::exception_ptr>> timedOut, cancelled;
    client.health(100ms,
                  [&](std::variant<std::monostate, std::exception_ptr> r) { timedOut = std::move(r); });
    auto call = client.warmup(
        std::nullopt, [&](std::variant<std::monostate, std::exception_ptr> r) { cancelled = std::move(r); });
    call->cancel();
    ASSERT_TRUE(runUntil([&] { return timedOut.has_value() && cancelled.has_value(); }));
    auto code = [](const std::variant<std::monostate, std::exception_ptr>& result) {
        try {
            std::rethrow_exception(std::get<1>(result));
        } catch (const InferenceTransportError& error) {
            return error.code();
        } catch (...) {
        }
        return QNetworkReply::UnknownNetworkError;
    };
    ASSERT_EQ(timedOut->index(), 1u);
    EXPECT_EQ(code(*timedOut), QNetworkReply::TimeoutError);
    ASSERT_EQ(cancelled->index(), 1u);
    EXPECT_EQ(code(*cancelled), QNetworkReply::OperationCanceledError);
}

TEST_F(InferenceClientTest, DestroyingTheClientCancelsWhatIsInFlight) {
    ScriptedPeer silent("", /*hold=*/true);
    auto client = std::make_unique<InferenceClient>(silent.address());
    std::optional<std::variant<std::monostate, std::exception_ptr>> result;
    bool streamEnded = false;
    std::exception_ptr streamFailure;
    client->health(20s, [&](std::variant<std::monostate, std::exception_ptr> r) { result = std::move(r); });
    client->translateStream(
        "x", LectureLanguage::Thai, [](TranslationUpdate) {},
        [&](std::exception_ptr failure) {
            streamEnded = true;
            streamFailure = failure;
        });
    runUntil([] { return false; }, 50);  // let both requests go out
    client.reset();
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->index(), 1u);
    EXPECT_THROW(std::rethrow_exception(std::get<1>(*result)), InferenceTransportError);
    EXPECT_TRUE(streamEnded);
    EXPECT_FALSE(streamFailure);
}

TEST_F(InferenceClientTest, SummaryFailuresMapBusyStatesDetailsAndStatus) {
    struct Case {
        QByteArray status;
        QByteArray body;
        std::optional<SummaryRuntimeError::Case> busy;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"503 Service Unavailable", R"({"detail":"SUMMARY_RESOURCES_LOW"})",
         SummaryRuntimeError::Case::resourcesLow, ""},
        {"503 Service Unavailable", R"({"detail":"SUMMARY_WORKER_UNAVAILABLE"})",
         SummaryRuntimeError::Case::workerUnavailable, ""},
        {"429 Too Many Requests", R"({"detail":"SUMMARY_QUEUE_BUSY"})", SummaryRuntimeError::Case::queueBusy,
         ""},
        {"400 Bad Request", R"({"detail":"TRANSCRIPT_TOO_LONG"})", std::nullopt, "TRANSCRIPT_TOO_LONG"},
        {"500 Internal Server Error", "oops", std::nullopt, "HTTP 500"},
        {"502 Bad Gateway", R"({"detail":7})", std::nullopt, "HTTP 502"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.body.toStdString());
        ScriptedPeer peer(jsonReply(test.status, test.body));
        InferenceClient client(peer.address());
        std::optional<std::variant<QString, std::exception_ptr>> result;
        client.summaryDigest("Some lecture text.",
                             {"Econ", LectureLanguage::English, LectureLanguage::French},
                             [&](std::variant<QString, std::exception_ptr> r) { result = std::move(r); });
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
        ASSERT_EQ(result->index(), 1u);
        try {
            std::rethrow_exception(std::get<1>(*result));
        } catch (const SummaryRuntimeError& error) {
            ASSERT_TRUE(test.busy);
            EXPECT_EQ(error.which(), *test.busy);
        } catch (const AppError& error) {
            ASSERT_FALSE(test.busy);
            EXPECT_EQ(error.text(), L10n::t("ui.48c28d9bc81a6e7e", QString(test.detail)));
        }
    }
}

TEST_F(InferenceClientTest, SummaryPayloadRefusesBlankTextAndNamesItsFields) {
    SummaryContext context{"Economics 101", LectureLanguage::English, LectureLanguage::Japanese};
    for (const char* blank : {"", "  \n\t "}) {
        try {
            InferenceClient::summaryPayload(blank, context);
            ADD_FAILURE() << "accepted blank text";
        } catch (const AppError& error) {
            EXPECT_EQ(error.text(), L10n::t("ui.e1431cbc470d07e4"));
        }
    }
    auto body =
        nlohmann::json::parse(InferenceClient::summaryPayload("Supply and demand.", context).toStdString());
    EXPECT_EQ(body, (nlohmann::json{{"transcript", "Supply and demand."},
                                    {"source_language", "English"},
                                    {"output_language", "Japanese"},
                                    {"course_title", "Economics 101"},
                                    {"source_item_count", 1}}));
}

TEST_F(InferenceClientTest, RecognitionIsAMultipartUploadOfTheSegment) {
    ScriptedPeer peer(jsonReply("200 OK", R"({"text":"hola","translation":"hello"})"));
    InferenceClient client(peer.address());
    std::optional<std::variant<RecognitionResult, std::exception_ptr>> result;
    client.recognize("RIFFdata", LectureLanguage::Spanish, LectureLanguage::English,
                     [&](std::variant<RecognitionResult, std::exception_ptr> r) { result = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_EQ(result->index(), 0u);
    EXPECT_EQ(std::get<0>(*result).text, "hola");
    const std::string request = peer.request().toStdString();
    EXPECT_THAT(request, HasSubstr("POST /v1/asr-ast"));
    EXPECT_THAT(request, HasSubstr("multipart/form-data; boundary="));
    EXPECT_THAT(request,
                HasSubstr("Content-Disposition: form-data; name=\"file\"; filename=\"segment.wav\"\r\n"
                          "Content-Type: audio/wav\r\n\r\nRIFFdata\r\n"));
    EXPECT_THAT(request, HasSubstr("name=\"source_language\"\r\n\r\nSpanish\r\n"));
    EXPECT_THAT(request, HasSubstr("name=\"target_language\"\r\n\r\nEnglish\r\n"));
    EXPECT_THAT(request, ::testing::Not(HasSubstr("Cookie:")));
}

TEST_F(InferenceClientTest, OversizedJsonRepliesAreRefused) {
    QByteArray big =
        "{\"text\":\"" + QByteArray(InferenceClient::maxJsonReplyBytes, 'x') + "\",\"translation\":\"\"}";
    ScriptedPeer peer(jsonReply("200 OK", big));
    InferenceClient client(peer.address());
    std::optional<std::variant<RecognitionResult, std::exception_ptr>> result;
    client.recognize("RIFF", LectureLanguage::automatic, LectureLanguage::English,
                     [&](std::variant<RecognitionResult, std::exception_ptr> r) { result = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_EQ(result->index(), 1u);
    EXPECT_EQ(describe(std::get<1>(*result)), L10n::t("inference.invalidReply"));
}

// The whole road against the fake runtime: health, warm-up, recognition, digest, summary, stream.
TEST_F(InferenceClientTest, TalksToTheFakeRuntimeThroughItsGuardian) {
    QTemporaryDir data;
    QString bundle = bundleDirectory();
    BackendProcess backend(RuntimeLocator(bundle), data.path());
    BackendLaunch launch;
    launch.modelPath = data.path() + "/model.gguf";
    launch.extraArguments = {"--fake"};
    InferenceClient client(backend.start(launch));

    bool healthy = false;
    ASSERT_TRUE(runUntil([&] {
        static bool asked = false;
        if (!asked) {
            asked = true;
            client.health(2s, [&](std::variant<std::monostate, std::exception_ptr> r) {
                healthy = r.index() == 0;
                asked = false;
            });
        }
        return healthy;
    }));

    std::optional<std::variant<std::monostate, std::exception_ptr>> warmed;
    client.warmup(std::pair{LectureLanguage::English, LectureLanguage::French},
                  [&](std::variant<std::monostate, std::exception_ptr> r) { warmed = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return warmed.has_value(); }));
    EXPECT_EQ(warmed->index(), 0u);

    // 0.5 s of 16 kHz mono PCM16.
    QByteArray wav = "RIFF" + QByteArray(4, '\0') + "WAVEfmt " +
                     QByteArray::fromHex("1000000001000100803e0000007d000002001000") + "data" +
                     QByteArray::fromHex("803e0000") + QByteArray(16000, '\0');
    std::optional<std::variant<RecognitionResult, std::exception_ptr>> recognised;
    client.recognize(
        wav, LectureLanguage::English, LectureLanguage::French,
        [&](std::variant<RecognitionResult, std::exception_ptr> r) { recognised = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return recognised.has_value(); }));
    ASSERT_EQ(recognised->index(), 0u) << describe(std::get<1>(*recognised)).toStdString();
    EXPECT_EQ(std::get<0>(*recognised).text, "segment of 0.50 s");
    EXPECT_EQ(std::get<0>(*recognised).translation, "[French] segment of 0.50 s");

    SummaryContext context{"Econ", LectureLanguage::English, LectureLanguage::French};
    std::optional<std::variant<SummaryResult, std::exception_ptr>> summary;
    client.summaryFinal("Demand: how much buyers want\nPrices rise.\nWhy?", context,
                        [&](std::variant<SummaryResult, std::exception_ptr> r) { summary = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return summary.has_value(); }));
    ASSERT_EQ(summary->index(), 0u) << describe(std::get<1>(*summary)).toStdString();
    EXPECT_EQ(std::get<0>(*summary).sourceSummary.terms.size(), 1u);
    EXPECT_EQ(std::get<0>(*summary).translationSummary.openQuestions, QStringList{"[French] Why?"});

    StreamOutcome outcome = stream(client.address().toString());
    ASSERT_FALSE(outcome.failure) << describe(outcome.failure).toStdString();
    ASSERT_FALSE(outcome.updates.empty());
    EXPECT_EQ(outcome.updates.back().text, "[French] hello");
    EXPECT_TRUE(outcome.updates.back().final);

    bool stopped = false;
    backend.stop([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
}

TEST(DebugHTTPLogTest, TracesAreNarrowAndPayloadsRedacted) {
    DebugHTTPLog login("POST", "/VuriroDove/login", "service");
    EXPECT_TRUE(login.prints());
    QString line = login.line("start");
    EXPECT_TRUE(
        line.startsWith("[Network][service][" + login.id() + "] POST /VuriroDove/login start elapsed="));
    EXPECT_TRUE(line.endsWith("ms\n"));
    EXPECT_EQ(login.id().size(), 36);
    EXPECT_EQ(login.id(), login.id().toUpper());
    EXPECT_FALSE(DebugHTTPLog("POST", "/VuriroDove/logout", "service").prints());
    EXPECT_FALSE(DebugHTTPLog("POST", "/VuriroDove/login", "inference").prints());

    DebugHTTPLog other("PUT", "/v1/secret/path", "elsewhere");
    EXPECT_EQ(other.method(), "HTTP");
    EXPECT_EQ(other.route(), "[private-endpoint]");
    EXPECT_EQ(other.scope(), "network");
    EXPECT_EQ(DebugHTTPLog("GET", "/health/", "inference").route(), "[private-endpoint]");

    EXPECT_EQ(DebugHTTPLog::responseMessage(200, std::nullopt), "response http=200");
    EXPECT_EQ(DebugHTTPLog::responseMessage(200, 4002), "response http=200 business=4002");
    EXPECT_EQ(DebugHTTPLog::failureMessage(DebugHTTPLog::Failure::cancelled), "failure=cancelled");
    EXPECT_EQ(DebugHTTPLog::failureMessage(DebugHTTPLog::Failure::network, -1001),
              "failure=url_error(-1001)");
    EXPECT_EQ(DebugHTTPLog::failureMessage(DebugHTTPLog::Failure::other), "failure=request_failed");

    EXPECT_EQ(DebugHTTPLog::payload(std::nullopt, std::nullopt), "<empty>");
    EXPECT_EQ(DebugHTTPLog::payload(QByteArray(70000, 'a'), std::nullopt), "<payload 70000 bytes omitted>");
    EXPECT_EQ(DebugHTTPLog::payload(QByteArray("{}"), QString("multipart/form-data; b=x")),
              "<payload 2 bytes omitted>");
    EXPECT_EQ(DebugHTTPLog::payload(QByteArray("not json"), std::nullopt), "<payload 8 bytes omitted>");
    QString summary = DebugHTTPLog::payload(
        QByteArray(R"({"status":3,"access-token":"t","User_Name":"u","refreshToken":"r","client_secret":"s",)"
                   R"("nickName":"n","note":"fine"})"),
        QString("application/json"));
    EXPECT_EQ(summary.toStdString(),
              R"({"User_Name":"<redacted>","access-token":"<redacted>","client_secret":"<redacted>",)"
              R"("nickName":"<redacted>","note":"fine","refreshToken":"<redacted>","status":3})");

    nlohmann::json array = nlohmann::json::array();
    for (int i = 0; i < 50; ++i) array.push_back(i);
    EXPECT_EQ(DebugHTTPLog::scrub(array, 0).size(), 30u);
    nlohmann::json nested = 1;
    for (int i = 0; i < 15; ++i) nested = nlohmann::json{{"a", nested}};
    nlohmann::json scrubbed = DebugHTTPLog::scrub(nested, 0);
    for (int i = 0; i < 12; ++i) scrubbed = scrubbed["a"];
    EXPECT_EQ(scrubbed, "<nested value omitted>");
}

}  // namespace
