// ctest-label: engines
// The speech engine's real mode in process: the library recogniser behind the realtime front, on the
// generated CTC and cache-aware transducer models with the real voice-activity model, against an
// in-process stream fed the same pieces; load failures reach the engine's handler with the library's text.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EngineRecognizerConfig.h"
#include "HttpServer.h"
#include "LibraryRecognizer.h"
#include "RealtimeSessionClient.h"
#include "RealtimeService.h"
#include "korvel/asr/recognition_stream.h"
#include "korvel/asr/recognizer.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

const std::string kKey(64, 'a');
const std::string kModels = VINTRA_TEST_MODELS_DIR;
const std::string kRealVad = VINTRA_FIXTURE_MODELS_DIR "/silero-vad-v6.gguf";

engine::EngineModelPaths pathsFor(const std::string& model) {
    engine::EngineModelPaths p;
    p.model = kModels + "/" + model;
    p.vad = kRealVad;
    return p;
}

engine::EngineModelPaths ctcPaths() {
    return pathsFor("ctc.gguf");
}

// Noise bursts with pauses, as 16-bit samples: something for the voice activity model to end on.
std::vector<int16_t> speechLikePcm(size_t seconds, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 0.25f);
    std::vector<int16_t> out(seconds * 16000);
    for (size_t i = 0; i < out.size(); ++i) {
        const bool loud = (i / 16000) % 3 != 2;
        const float v = loud ? d(rng) * std::sin(float(i) * 0.03f) : 0.0f;
        out[i] = static_cast<int16_t>(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32767.0f));
    }
    return out;
}

bool waitReady(const speech::StreamRecognizer& r) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!r.ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return r.ready();
}

uint16_t serve(std::shared_ptr<speech::RealtimeService> service) {
    auto server = std::make_shared<engine::HttpServer>(
        engine::ServerGuards{kKey}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
    server->bind(0);
    std::thread([server] { server->serve(); }).detach();
    return server->port();
}

// What a client sees of one session: every message, in order.
std::vector<nlohmann::json> session(uint16_t port, const std::vector<int16_t>& pcm) {
    return vintra_test::realtimeSession(port, kKey, pcm, 1600);
}

// The same pieces through the library directly, with the engine's settings.
std::vector<nlohmann::json> inProcess(korvel::asr::Recognizer& recognizer, const std::vector<int16_t>& pcm) {
    korvel::asr::AsrRequestOptions options;
    options.automatic_punctuation = true;
    auto stream = recognizer.streaming_recognize(options, "en-US", true);
    std::vector<nlohmann::json> out;
    std::vector<float> piece;
    for (size_t at = 0; at < pcm.size(); at += 1600) {
        const size_t n = std::min<size_t>(1600, pcm.size() - at);
        piece.resize(n);
        for (size_t i = 0; i < n; ++i) piece[i] = float(pcm[at + i]) / 32768.0f;
        stream->push(piece.data(), n, 16000);
        while (auto r = stream->next()) {
            const std::string text = r->alternatives[0].transcript;
            if (!r->is_final) out.push_back({{"type", "partial"}, {"text", text}});
            else if (!text.empty()) out.push_back({{"type", "final"}, {"text", text}});
        }
    }
    out.push_back({{"type", "final"}, {"text", stream->finish().alternatives[0].transcript}, {"last", true}});
    return out;
}

// The status line and body of a GET with the engine's key.
std::pair<unsigned, std::string> httpGet(uint16_t port, const std::string& target) {
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    boost::beast::http::request<boost::beast::http::empty_body> request(boost::beast::http::verb::get, target, 11);
    request.set(boost::beast::http::field::host, "127.0.0.1:" + std::to_string(port));
    request.set(boost::beast::http::field::authorization, "Bearer " + kKey);
    boost::beast::http::write(socket, request);
    boost::beast::flat_buffer buffer;
    boost::beast::http::response<boost::beast::http::string_body> response;
    boost::beast::http::read(socket, buffer, response);
    return {response.result_int(), response.body()};
}

class SpeechEngineRealModeModels : public ::testing::TestWithParam<const char*> {};

TEST_P(SpeechEngineRealModeModels, SessionsEqualAnInProcessStreamAloneAndFourAtOnce) {
    std::mutex failedLock;
    std::string failed;
    const engine::EngineModelPaths paths = pathsFor(GetParam());
    auto recognizer = std::make_shared<speech::LibraryRecognizer>(paths, [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(failedLock);
        failed = text;
    });
    const uint16_t port = serve(std::make_shared<speech::RealtimeService>(recognizer));
    // The front answers while the recogniser loads; an answer given while it was still loading says so.
    const auto [early, earlyBody] = httpGet(port, "/ready");
    if (!recognizer->ready()) {
        EXPECT_EQ(early, 503u);
        EXPECT_EQ(nlohmann::json::parse(earlyBody, nullptr, false), (nlohmann::json{{"status", "loading"}}));
    }
    ASSERT_TRUE(waitReady(*recognizer)) << failed;
    EXPECT_EQ(httpGet(port, "/ready").first, 200u);

    korvel::asr::Recognizer reference(engine::engineRecognizerConfig(paths));
    std::vector<std::vector<int16_t>> audio;
    std::vector<std::vector<nlohmann::json>> expected;
    for (unsigned i = 0; i < 4; ++i) {
        audio.push_back(speechLikePcm(7, 40 + i));
        expected.push_back(inProcess(reference, audio.back()));
        ASSERT_EQ(expected.back().back().value("last", false), true);
    }
    EXPECT_EQ(session(port, audio[0]), expected[0]);
    std::vector<std::future<std::vector<nlohmann::json>>> together;
    for (size_t i = 0; i < 4; ++i)
        together.push_back(std::async(std::launch::async, [&, i] { return session(port, audio[i]); }));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(together[i].get(), expected[i]) << "session " << i;
}

// Buffered CTC and the cache-aware transducer, each with the real voice-activity model.
INSTANTIATE_TEST_SUITE_P(Models, SpeechEngineRealModeModels, ::testing::Values("ctc.gguf", "rnnt-cache.gguf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "BufferedCtc" : "CacheAwareRnnt");
                         });

using WebSocket = boost::beast::websocket::stream<tcp::socket>;

std::unique_ptr<WebSocket> openSession(asio::io_context& context, uint16_t port, const std::string& first) {
    auto socket = std::make_unique<WebSocket>(context);
    socket->next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    socket->set_option(boost::beast::websocket::stream_base::decorator([](boost::beast::websocket::request_type& rq) {
        rq.set(boost::beast::http::field::authorization, "Bearer " + kKey);
    }));
    socket->handshake("127.0.0.1:" + std::to_string(port), "/v1/audio/transcriptions/realtime");
    socket->text(true);
    socket->write(asio::buffer(first));
    return socket;
}

const std::string kStart = R"({"type":"start","id":"1","language":"auto","sample_rate":16000,"encoding":"pcm_s16le"})";

// The message the engine sends before it closes, and the close code.
std::pair<nlohmann::json, unsigned> refusal(WebSocket& socket) {
    boost::beast::flat_buffer buffer;
    boost::system::error_code error;
    socket.read(buffer, error);
    if (error) return {nullptr, 0};
    auto message = nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
    buffer.clear();
    socket.read(buffer, error);
    return {message, error == boost::beast::websocket::error::closed ? unsigned(socket.reason().code) : 0u};
}

TEST(SpeechEngineRealMode, AStartBeyondTheSlotsAndAMistypedMessageAreRefusedWhileOthersGoOn) {
    auto recognizer = std::make_shared<speech::LibraryRecognizer>(ctcPaths(), [](const std::string&) {});
    ASSERT_TRUE(waitReady(*recognizer));
    const uint16_t port = serve(std::make_shared<speech::RealtimeService>(recognizer));
    asio::io_context context;
    std::vector<std::unique_ptr<WebSocket>> held;
    for (int i = 0; i < recognizer->slots(); ++i) held.push_back(openSession(context, port, kStart));
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (recognizer->openStreams() < recognizer->slots() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(recognizer->openStreams(), recognizer->slots());

    auto extra = openSession(context, port, kStart);
    const auto [message, code] = refusal(*extra);
    EXPECT_EQ(message.value("type", ""), "error");
    EXPECT_EQ(message.value("message", ""), "all 16 recognition streams are in use");
    EXPECT_EQ(code, unsigned(boost::beast::websocket::close_code::internal_error));

    // A held session still ends with its last final; its slot is then free for a new one.
    held[0]->binary(true);
    held[0]->write(asio::buffer(std::string(3200, '\0')));
    held[0]->text(true);
    held[0]->write(asio::buffer(std::string(R"({"type":"end"})")));
    nlohmann::json last;
    for (;;) {
        boost::beast::flat_buffer buffer;
        boost::system::error_code error;
        held[0]->read(buffer, error);
        if (error) break;
        last = nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()));
    }
    EXPECT_EQ(last.value("last", false), true);
    auto mistyped = openSession(context, port, R"({"type":5})");
    const auto [typeMessage, typeCode] = refusal(*mistyped);
    EXPECT_EQ(typeMessage.value("type", ""), "error");
    EXPECT_EQ(typeCode, unsigned(boost::beast::websocket::close_code::policy_error));
    while (recognizer->openStreams() >= recognizer->slots() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(recognizer->openStreams(), recognizer->slots() - 1);
}

TEST(SpeechEngineRealMode, ABrokenModelReachesTheFailureHandlerWithTheLibrarysText) {
    std::promise<std::string> failure;
    engine::EngineModelPaths paths = ctcPaths();
    paths.model = kModels + "/broken-geometry.gguf";
    speech::LibraryRecognizer recognizer(paths, [&](const std::string& text) { failure.set_value(text); });
    auto text = failure.get_future();
    ASSERT_EQ(text.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_FALSE(text.get().empty());
    EXPECT_FALSE(recognizer.ready());
}

}  // namespace
