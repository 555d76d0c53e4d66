// ctest-label: engines
// The loopback front of both engines, served in process on a free port and spoken to over real sockets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeInferenceBackend.h"
#include "FakeRecognizer.h"
#include "HttpServer.h"
#include "InferenceService.h"
#include "Multipart.h"
#include "RealtimeService.h"
#include "RealtimeSessionClient.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace asio = boost::asio;
using asio::ip::tcp;

const std::string kKey(64, 'a');

// A server on a free loopback port, serving for the rest of the test process.
uint16_t serve(engine::ServerGuards guards, engine::Handler handler, engine::ServerLimits limits = {}) {
    auto server = std::make_shared<engine::HttpServer>(std::move(guards), std::move(handler), limits);
    server->bind(0);
    std::thread([server] { server->serve(); }).detach();
    return server->port();
}

// Sends raw request bytes and returns everything the server answers until it closes.
std::string roundTrip(uint16_t port, const std::string& request) {
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(socket, asio::buffer(request));
    std::string answer;
    boost::system::error_code error;
    char buffer[4096];
    for (;;) {
        size_t count = socket.read_some(asio::buffer(buffer), error);
        if (error) break;
        answer.append(buffer, count);
    }
    return answer;
}

std::string get(uint16_t port, const std::string& path, const std::string& headers) {
    return roundTrip(port, "GET " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n");
}

std::string host(uint16_t port) {
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

uint16_t inferencePort(inference::FakeFaults fake = {}, inference::ServiceFaults faults = {},
                       engine::ServerLimits limits = {}) {
    auto service = std::make_shared<inference::InferenceService>(
        std::make_unique<inference::FakeInferenceBackend>(fake), faults, std::chrono::milliseconds(0));
    return serve(
        {}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); }, limits);
}

// A plain blocking loopback connection, for peers that hold connections the way a hostile client would.
class RawConnection {
  public:
    explicit RawConnection(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    enum class End { open, closed, reset };
    // Reads what is there within `wait`; tells whether the server closed (cleanly or by a reset).
    End read(std::chrono::milliseconds wait) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return End::open;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                answer_.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) return End::closed;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return End::open;
            return End::reset;
        }
    }
    // Reads until the server closes, at most `wait` in all.
    End readToEnd(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        End end = End::open;
        while (end == End::open && std::chrono::steady_clock::now() < until)
            end = read(std::chrono::milliseconds(50));
        return end;
    }
    const std::string& answer() const { return answer_; }

  private:
    int fd_;
    bool connected_ = false;
    std::string answer_;
};

std::string healthRequest(uint16_t port, bool close) {
    return "GET /health HTTP/1.1\r\n" + host(port) + (close ? "Connection: close\r\n" : "") + "\r\n";
}

// Beyond its connection limit the front answers 503 SERVER_BUSY and closes without a reset; once a held
// connection goes, requests are served again.
TEST(EngineFrontTest, AFullFrontAnswersBusyInsteadOfDropping) {
    engine::ServerLimits limits;
    limits.maxConnections = 4;
    limits.requestHead = std::chrono::minutes(10);  // the held connections stay for the whole test
    const uint16_t port = inferencePort({}, {}, limits);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawConnection>(port));
    for (int attempt = 0; attempt < 3; ++attempt) {
        RawConnection extra(port);
        ASSERT_TRUE(extra.connected());
        ASSERT_TRUE(extra.send(healthRequest(port, true)));
        EXPECT_EQ(extra.readToEnd(std::chrono::seconds(60)), RawConnection::End::closed);
        EXPECT_THAT(extra.answer(), StartsWith("HTTP/1.1 503"));
        EXPECT_THAT(extra.answer(), HasSubstr("\r\n\r\n{\"detail\":\"SERVER_BUSY\"}"));
    }
    held.pop_back();
    std::string answer;
    for (int attempt = 0; attempt < 600 && answer.rfind("HTTP/1.1 200", 0) != 0; ++attempt) {
        RawConnection next(port);
        next.send(healthRequest(port, true));
        next.readToEnd(std::chrono::seconds(60));
        answer = next.answer();
        ASSERT_THAT(answer, StartsWith("HTTP/1.1 ")) << "a request was dropped";
        if (answer.rfind("HTTP/1.1 200", 0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"));
}

// Half the connections idle and half trickling a request head a byte at a time fill the front; each stage
// of a request has a total deadline, so they are closed and a good request gets its 200, every answer on
// the way a whole response. A kept-alive connection may idle longer than a head may take.
TEST(EngineFrontTest, HeldConnectionsCannotLockTheFrontOut) {
    using namespace std::chrono_literals;
    engine::ServerLimits limits;
    limits.requestHead = 1s;
    limits.requestBody = 1s;
    limits.keepAliveIdle = 3s;
    const uint16_t port = inferencePort({}, {}, limits);

    RawConnection keptAlive(port);
    ASSERT_TRUE(keptAlive.send(healthRequest(port, false)));
    while (keptAlive.answer().find("\r\n\r\n") == std::string::npos &&
           keptAlive.read(5s) == RawConnection::End::open) {
    }
    ASSERT_THAT(keptAlive.answer(), StartsWith("HTTP/1.1 200"));
    const auto answered = std::chrono::steady_clock::now();

    std::vector<std::unique_ptr<RawConnection>> idle, trickling;
    for (int i = 0; i < 32; ++i) idle.push_back(std::make_unique<RawConnection>(port));
    for (int i = 0; i < 30; ++i) {  // with the kept-alive and the slow body: 64, the limit
        trickling.push_back(std::make_unique<RawConnection>(port));
        trickling.back()->send("GET /health HTTP/1.1\r\n");
    }
    RawConnection slowBody(port);  // a whole head, then its body a byte at a time
    slowBody.send("POST /v1/warmup HTTP/1.1\r\n" + host(port) +
                  "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n");

    std::string answer;
    std::vector<std::string> answers;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (answer.rfind("HTTP/1.1 200", 0) != 0 && std::chrono::steady_clock::now() < until) {
        for (auto& connection : trickling) connection->send("X");
        slowBody.send(" ");
        RawConnection good(port);
        good.send(healthRequest(port, true));
        good.readToEnd(60s);
        answer = good.answer();
        answers.push_back(answer.substr(0, 12));
        ASSERT_THAT(answer, StartsWith("HTTP/1.1 ")) << "a request was dropped";
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"))
        << answers.size() << " answers, the last " << answers.back();
    for (auto& connection : idle) EXPECT_EQ(connection->readToEnd(60s), RawConnection::End::closed);
    for (auto& connection : trickling) EXPECT_NE(connection->readToEnd(60s), RawConnection::End::open);
    EXPECT_NE(slowBody.readToEnd(60s), RawConnection::End::open);
    EXPECT_EQ(slowBody.answer(), "") << "a body cut off by its deadline gets no answer";

    // The kept-alive connection outlived the head deadline, and is closed once its idle time is up.
    EXPECT_EQ(keptAlive.readToEnd(60s), RawConnection::End::closed);
    EXPECT_GE(std::chrono::steady_clock::now() - answered, limits.keepAliveIdle - 100ms);
}

TEST(EngineFrontTest, HostHeaderMustNameThisLoopbackPort) {
    uint16_t port = inferencePort();
    const std::string p = std::to_string(port);
    struct Case {
        std::string host;
        const char* status;
    };
    const Case cases[] = {
        {"Host: 127.0.0.1:" + p + "\r\n", "HTTP/1.1 200"},
        {"Host: localhost:" + p + "\r\n", "HTTP/1.1 200"},
        {"Host: [::1]:" + p + "\r\n", "HTTP/1.1 200"},
        {"Host: evil.example:" + p + "\r\n", "HTTP/1.1 421"},
        {"Host: 127.0.0.1:1\r\n", "HTTP/1.1 421"},
        {"Host: 127.0.0.1\r\n", "HTTP/1.1 421"},
        {"", "HTTP/1.1 421"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.host);
        EXPECT_THAT(get(port, "/health", test.host), StartsWith(test.status));
    }
}

TEST(EngineFrontTest, RequestsWithAnOriginAreRefused) {
    uint16_t port = inferencePort();
    std::string answer =
        get(port, "/health", host(port) + "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n");
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 403"));
    EXPECT_THAT(answer, HasSubstr("ORIGIN_REFUSED"));
}

TEST(EngineFrontTest, BodiesAreBoundedByKind) {
    uint16_t port = inferencePort();
    auto post = [&](const std::string& type, uint64_t length) {
        return roundTrip(port, "POST /v1/warmup HTTP/1.1\r\n" + host(port) + "Content-Type: " + type +
                                   "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
    };
    EXPECT_THAT(post("application/json", engine::kMaxJsonBody + 1), StartsWith("HTTP/1.1 413"));
    EXPECT_THAT(post("multipart/form-data; boundary=x", engine::kMaxMultipartBody + 1),
                StartsWith("HTTP/1.1 413"));
    std::string json = "{}";
    std::string answer = roundTrip(
        port, "POST /v1/warmup HTTP/1.1\r\n" + host(port) +
                  "Content-Type: application/json\r\nConnection: close\r\nContent-Length: 2\r\n\r\n" + json);
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"));
}

TEST(EngineFrontTest, BearerKeyIsRequiredWhenConfigured) {
    auto recognizer = std::make_shared<speech::FakeRecognizer>(std::chrono::milliseconds(0));
    auto service = std::make_shared<speech::RealtimeService>(recognizer);
    uint16_t port = serve(
        {kKey}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
    EXPECT_THAT(get(port, "/ready", host(port)), StartsWith("HTTP/1.1 401"));
    EXPECT_THAT(get(port, "/ready", host(port) + "Authorization: Bearer " + std::string(64, 'b') + "\r\n"),
                StartsWith("HTTP/1.1 401"));
    EXPECT_THAT(get(port, "/ready", host(port) + "Authorization: Bearer " + kKey + "x\r\n"),
                StartsWith("HTTP/1.1 401"));
    EXPECT_THAT(get(port, "/ready", host(port) + "Authorization: Basic " + kKey + "\r\n"),
                StartsWith("HTTP/1.1 401"));
    std::string ready = get(port, "/ready", host(port) + "Authorization: Bearer " + kKey + "\r\n");
    EXPECT_THAT(ready, StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(ready, HasSubstr(R"({"status":"ready"})"));
    EXPECT_TRUE(engine::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(engine::constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(engine::constantTimeEquals("abc", "ab"));
}

TEST(EngineFrontTest, SpeechEngineIsNotReadyUntilItsModelIs) {
    auto recognizer = std::make_shared<speech::FakeRecognizer>(std::chrono::hours(1));
    auto service = std::make_shared<speech::RealtimeService>(recognizer);
    uint16_t port = serve(
        {kKey}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
    EXPECT_THAT(get(port, "/ready", host(port) + "Authorization: Bearer " + kKey + "\r\n"),
                StartsWith("HTTP/1.1 503"));
}

std::string multipart(const std::string& boundary, const std::string& wav) {
    return "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"segment.wav\"\r\n" +
           "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"source_language\"\r\n\r\nEnglish\r\n--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"target_language\"\r\n\r\nFrench\r\n--" + boundary +
           "--\r\n";
}

TEST(EngineFrontTest, MultipartFramingIsParsedOrRefused) {
    std::string body = multipart("b0undary", "RIFF\r\n--b0und");
    auto parts = engine::parseMultipart(body, "b0undary");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].filename, "segment.wav");
    EXPECT_EQ((*parts)[0].contentType, "audio/wav");
    EXPECT_EQ((*parts)[0].data, "RIFF\r\n--b0und");
    EXPECT_EQ(engine::findPart(*parts, "target_language")->data, "French");
    EXPECT_FALSE(engine::parseMultipart(body.substr(0, body.size() / 2), "b0undary"));
    EXPECT_FALSE(engine::parseMultipart("no delimiter here", "b0undary"));
    EXPECT_EQ(engine::multipartBoundary("multipart/form-data; boundary=\"q r\""), "q r");
    EXPECT_FALSE(engine::multipartBoundary("application/json"));
}

std::string wavOf(double seconds) {
    uint32_t data = static_cast<uint32_t>(seconds * 32000);
    std::string wav = "RIFF____WAVEfmt ";
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>(v >> (8 * i));
    };
    le(16, 4), le(1, 2), le(1, 2), le(16000, 4), le(32000, 4), le(2, 2), le(16, 2);
    wav += "data";
    le(data, 4);
    wav += std::string(data, '\0');
    return wav;
}

std::string recognize(uint16_t port, const std::string& wav) {
    std::string body = multipart("xyz", wav);
    return roundTrip(
        port, "POST /v1/asr-ast HTTP/1.1\r\n" + host(port) +
                  "Content-Type: multipart/form-data; boundary=xyz\r\nConnection: close\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST(EngineFrontTest, FakeRecognitionAndItsFaultSwitches) {
    uint16_t port = inferencePort({false, 2, "SUMMARY_QUEUE_BUSY"});
    std::string first = recognize(port, wavOf(1.25));
    EXPECT_THAT(first, StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(first,
                HasSubstr(R"({"text":"segment of 1.25 s","translation":"[French] segment of 1.25 s"})"));
    EXPECT_THAT(recognize(port, wavOf(1)), HasSubstr("ASR_FAILED"));  // every second one fails
    EXPECT_THAT(recognize(port, "not a wav"), HasSubstr("INVALID_AUDIO"));
    std::string klingon = multipart("xyz", wavOf(1));
    klingon.replace(klingon.find("French"), 6, "Klingon");
    EXPECT_THAT(roundTrip(port, "POST /v1/asr-ast HTTP/1.1\r\n" + host(port) +
                                    "Content-Type: multipart/form-data; boundary=xyz\r\nConnection: close\r\n"
                                    "Content-Length: " +
                                    std::to_string(klingon.size()) + "\r\n\r\n" + klingon),
                HasSubstr("INVALID_LANGUAGE"));

    std::string summary =
        R"({"transcript":"x","source_language":"English","output_language":"French","course_title":"t"})";
    std::string busy =
        roundTrip(port, "POST /v1/summarize HTTP/1.1\r\n" + host(port) +
                            "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(summary.size()) + "\r\n\r\n" + summary);
    EXPECT_THAT(busy, StartsWith("HTTP/1.1 503"));
    EXPECT_THAT(busy, HasSubstr(R"({"detail":"SUMMARY_QUEUE_BUSY"})"));
    EXPECT_THAT(get(port, "/v1/summary-live", host(port)), StartsWith("HTTP/1.1 404"));
}

TEST(EngineFrontTest, HealthFailsTheFirstNChecks) {
    uint16_t port = inferencePort({}, {2, 0, 0, 0, false, false});
    EXPECT_THAT(get(port, "/health", host(port)), StartsWith("HTTP/1.1 503"));
    EXPECT_THAT(get(port, "/health", host(port)), StartsWith("HTTP/1.1 503"));
    EXPECT_THAT(get(port, "/health", host(port)), StartsWith("HTTP/1.1 200"));
}

// The realtime protocol refuses what it does not understand with an error message, then closes.
TEST(EngineFrontTest, RealtimeSessionsRefuseMalformedStarts) {
    auto recognizer = std::make_shared<speech::FakeRecognizer>(std::chrono::milliseconds(0));
    auto service = std::make_shared<speech::RealtimeService>(recognizer);
    uint16_t port = serve(
        {kKey}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
    struct Case {
        const char* name;
        std::string first;
        bool binary;
    };
    const Case cases[] = {
        {"unsupported language",
         R"({"type":"start","id":"1","language":"xx","sample_rate":16000,"encoding":"pcm_s16le"})", false},
        {"other sample rate",
         R"({"type":"start","id":"1","language":"auto","sample_rate":8000,"encoding":"pcm_s16le"})", false},
        {"other encoding",
         R"({"type":"start","id":"1","language":"auto","sample_rate":16000,"encoding":"f32"})", false},
        {"audio before start", std::string(4, '\0'), true},
        {"end before start", R"({"type":"end"})", false},
        {"type of another type", R"({"type":5})", false},
        {"language of another type",
         R"({"type":"start","id":"1","language":5,"sample_rate":16000,"encoding":"pcm_s16le"})", false},
        {"encoding of another type",
         R"({"type":"start","id":"1","language":"auto","sample_rate":16000,"encoding":[1]})", false},
        {"not JSON", "{", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        asio::io_context context;
        boost::beast::websocket::stream<tcp::socket> socket(context);
        socket.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        socket.set_option(boost::beast::websocket::stream_base::decorator(
            [](boost::beast::websocket::request_type& request) {
                request.set(boost::beast::http::field::authorization, "Bearer " + kKey);
            }));
        socket.handshake("127.0.0.1:" + std::to_string(port), "/v1/audio/transcriptions/realtime");
        socket.binary(test.binary);
        socket.write(asio::buffer(test.first));
        boost::beast::flat_buffer buffer;
        boost::system::error_code error;
        socket.read(buffer, error);
        ASSERT_FALSE(error) << "the engine closed without a word: " << error.message();
        auto reply = nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
        EXPECT_EQ(reply.value("type", ""), "error");
        EXPECT_TRUE(reply.contains("message") && reply["message"].is_string());
        buffer.clear();
        socket.read(buffer, error);
        EXPECT_EQ(error, boost::beast::websocket::error::closed);
        EXPECT_EQ(socket.reason().code, boost::beast::websocket::close_code::policy_error);
    }
}

// The answer to "end" is the utterance's last final, marked so; then the engine closes normally.
TEST(EngineFrontTest, RealtimeEndIsAnsweredWithTheLastFinal) {
    auto recognizer = std::make_shared<speech::FakeRecognizer>(std::chrono::milliseconds(0));
    auto service = std::make_shared<speech::RealtimeService>(recognizer);
    uint16_t port = serve(
        {kKey}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
    // Ten partials' worth of silence in one piece: one endpoint final. The client checks the normal close.
    const std::vector<nlohmann::json> replies =
        vintra_test::realtimeSession(port, kKey, std::vector<int16_t>(48000), 48000, "auto");
    ASSERT_EQ(replies.size(), 11u);
    EXPECT_EQ(replies[9], (nlohmann::json{{"type", "final"}, {"text", "segment 1"}}));
    EXPECT_EQ(replies[10], (nlohmann::json{{"type", "final"}, {"text", "utterance 1"}, {"last", true}}));
}


// A recogniser with one stream slot, held until its stream is destroyed, as the library recogniser's are.
class OneSlotRecognizer final : public speech::StreamRecognizer {
  public:
    bool ready() const override { return true; }
    std::unique_ptr<speech::RecognitionStream> start(const std::string& language) override {
        if (taken_->exchange(true)) throw std::runtime_error("all 1 recognition streams are in use");
        return std::make_unique<Stream>(fake_.start(language), taken_);
    }

  private:
    class Stream final : public speech::RecognitionStream {
      public:
        Stream(std::unique_ptr<speech::RecognitionStream> inner, std::shared_ptr<std::atomic<bool>> taken)
            : inner_(std::move(inner)), taken_(std::move(taken)) {}
        ~Stream() override { taken_->store(false); }
        void push(const float* samples, size_t count, std::vector<speech::RecognitionEvent>& events) override {
            inner_->push(samples, count, events);
        }
        std::string finish() override { return inner_->finish(); }

      private:
        std::unique_ptr<speech::RecognitionStream> inner_;
        std::shared_ptr<std::atomic<bool>> taken_;
    };

    speech::FakeRecognizer fake_{std::chrono::milliseconds(0)};
    std::shared_ptr<std::atomic<bool>> taken_ = std::make_shared<std::atomic<bool>>(false);
};

using ClientSocket = boost::beast::websocket::stream<tcp::socket>;

// A realtime session that has sent its start message and nothing else.
std::unique_ptr<ClientSocket> startedSession(asio::io_context& context, uint16_t port) {
    auto socket = std::make_unique<ClientSocket>(context);
    socket->next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    socket->set_option(
        boost::beast::websocket::stream_base::decorator([](boost::beast::websocket::request_type& request) {
            request.set(boost::beast::http::field::authorization, "Bearer " + kKey);
        }));
    socket->handshake("127.0.0.1:" + std::to_string(port), "/v1/audio/transcriptions/realtime");
    socket->text(true);
    socket->write(asio::buffer(
        std::string(R"({"type":"start","id":"1","language":"auto","sample_rate":16000,"encoding":"pcm_s16le"})")));
    return socket;
}

// The next message of a session, read only once bytes arrive within `wait`: a test of a server that never
// answers must not block for good. Empty when nothing came or the session ended without a message.
std::optional<nlohmann::json> nextMessage(ClientSocket& socket, std::chrono::milliseconds wait) {
    pollfd entry{socket.next_layer().native_handle(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    boost::beast::flat_buffer buffer;
    boost::system::error_code error;
    socket.read(buffer, error);
    if (error) return std::nullopt;
    return nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
}

// How a session ended after its last message. Read without a poll: the close frame may have come with that
// message and wait in the stream's buffer, where a poll of the socket does not see it (the server bounds its
// own wait for the closing handshake, so this returns).
boost::system::error_code sessionEnd(ClientSocket& socket) {
    boost::beast::flat_buffer buffer;
    boost::system::error_code error;
    socket.read(buffer, error);
    return error;
}

// A client that starts a session and then sends nothing is told so and closed once the session idle limit
// has passed, which frees its stream slot for the next client. A session that keeps talking outlives the
// limit: it counts from each message.
TEST(EngineFrontTest, ASilentSessionIsClosedAtTheIdleLimitAndItsSlotServesTheNext) {
    using namespace std::chrono_literals;
    auto recognizer = std::make_shared<OneSlotRecognizer>();
    auto service = std::make_shared<speech::RealtimeService>(recognizer);
    engine::ServerLimits limits;
    limits.sessionIdle = 2s;
    const uint16_t port = serve(
        {kKey}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); }, limits);

    asio::io_context context;
    auto silent = startedSession(context, port);
    {
        // The slot is taken for as long as the silent session lasts.
        auto refused = startedSession(context, port);
        auto reply = nextMessage(*refused, 60s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, (nlohmann::json{{"type", "error"}, {"message", "all 1 recognition streams are in use"}}));
    }
    auto told = nextMessage(*silent, 60s);
    ASSERT_TRUE(told) << "the silent session was not closed";
    EXPECT_EQ(*told, (nlohmann::json{{"type", "error"}, {"message", "session idle for too long"}}));
    EXPECT_EQ(sessionEnd(*silent), boost::beast::websocket::error::closed);
    EXPECT_EQ(silent->reason().code, boost::beast::websocket::close_code::policy_error);

    // A session of one message every 100 ms for twice the limit. The client checks the normal close.
    const std::vector<nlohmann::json> replies =
        vintra_test::realtimeSession(port, kKey, std::vector<int16_t>(1600 * 40), 1600, "auto", 100ms);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back(), (nlohmann::json{{"type", "final"}, {"text", "utterance 2"}, {"last", true}}));
}

// The ids of this process's threads.
std::set<pid_t> threadIds() {
    std::set<pid_t> ids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.insert(static_cast<pid_t>(std::stoi(task.path().filename().string())));
    return ids;
}

// A thread's state letter ('S' asleep, 'R' running, ...), or 0 once it is gone.
char threadState(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// SIGUSR1 handled by doing nothing, without SA_RESTART, while it lives: a thread it reaches in a blocking
// call gets EINTR from it, as threads of a process that handles signals do.
class InterruptingSignal {
  public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  private:
    struct sigaction previous_ {};
};

// A session's thread interrupted by a signal while it waits for the client's next message, mid-utterance:
// the session goes on, and its utterance ends with its last final and a normal close.
TEST(EngineFrontTest, ASessionLivesThroughSignalsInterruptingItsReads) {
    using namespace std::chrono_literals;
    InterruptingSignal interrupting;
    auto recognizer = std::make_shared<speech::FakeRecognizer>(0ms);
    auto service = std::make_shared<speech::RealtimeService>(recognizer);
    const uint16_t port = serve(
        {kKey}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
    const std::set<pid_t> before = threadIds();

    asio::io_context context;
    auto session = startedSession(context, port);
    const std::vector<int16_t> partial(4800);  // one partial's worth
    session->binary(true);
    session->write(asio::buffer(partial.data(), partial.size() * 2));
    const nlohmann::json partialReply = {{"type", "partial"}, {"text", "utterance 1"}};
    auto first = nextMessage(*session, 60s);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, partialReply);
    // The server starts one thread per connection: the session's reader.
    std::vector<pid_t> started;
    for (pid_t id : threadIds())
        if (!before.count(id)) started.push_back(id);
    ASSERT_EQ(started.size(), 1u);
    const pid_t reader = started[0];

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Asleep: waiting for the client, the only place the session's thread blocks.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (threadState(reader) != 'S' && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(threadState(reader), 'S');
        ASSERT_EQ(syscall(SYS_tgkill, getpid(), reader, SIGUSR1), 0);
        boost::system::error_code error;
        session->write(asio::buffer(partial.data(), partial.size() * 2), error);
        ASSERT_FALSE(error) << "the session ended when its read was interrupted: " << error.message();
        auto next = nextMessage(*session, 60s);
        ASSERT_TRUE(next) << "the session ended when its read was interrupted";
        EXPECT_EQ(*next, partialReply);
    }

    session->text(true);
    session->write(asio::buffer(std::string(R"({"type":"end"})")));
    auto last = nextMessage(*session, 60s);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, (nlohmann::json{{"type", "final"}, {"text", "utterance 1"}, {"last", true}}));
    EXPECT_EQ(sessionEnd(*session), boost::beast::websocket::error::closed);
    EXPECT_EQ(session->reason().code, boost::beast::websocket::close_code::normal);
}

}  // namespace
