#include "RealtimeService.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

namespace speech {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

constexpr size_t kMaxMessageBytes = 1024 * 1024;
constexpr char kRealtimePath[] = "/v1/audio/transcriptions/realtime";
// How long the engine waits for the client's side of a closing handshake.
constexpr std::chrono::milliseconds kClosingWait{2'000};

using WebSocket = websocket::stream<engine::DeadlineStream&>;

void closeSession(WebSocket& socket, websocket::close_code code) {
    boost::system::error_code ignored;
    socket.next_layer().expiresAfter(kClosingWait);
    socket.close(code, ignored);
}

void sendJson(WebSocket& socket, const nlohmann::json& message) {
    socket.text(true);
    socket.write(boost::asio::buffer(message.dump()));
}

void sendError(WebSocket& socket, const char* message) {
    sendJson(socket, {{"type", "error"}, {"message", message}});
    closeSession(socket, websocket::close_code::policy_error);
}

// A failure of the recogniser: the client hears its text, and the session ends as an internal error.
void sendFailure(WebSocket& socket, const std::string& message) {
    boost::system::error_code ignored;
    socket.text(true);
    socket.write(boost::asio::buffer(nlohmann::json{{"type", "error"}, {"message", message}}.dump()), ignored);
    closeSession(socket, websocket::close_code::internal_error);
}

// A session whose client sent nothing for the idle limit: told so and closed (1008). The read that timed
// out has failed the WebSocket stream, which then refuses to write, so the two frames are written here
// (a server's frames are unmasked) straight to the connection, which is then torn down.
void closeIdleSession(engine::DeadlineStream& stream) {
    const std::string message = nlohmann::json{{"type", "error"}, {"message", "session idle for too long"}}.dump();
    const uint16_t code = static_cast<uint16_t>(websocket::close_code::policy_error);
    std::string frames;
    frames += static_cast<char>(0x81);  // final text frame
    frames += static_cast<char>(message.size());  // below 126: the one-byte length
    frames += message;
    frames += static_cast<char>(0x88);  // close frame with its status code
    frames += static_cast<char>(2);
    frames += static_cast<char>(code >> 8);
    frames += static_cast<char>(code & 0xFF);
    boost::system::error_code error;
    boost::asio::write(stream, boost::asio::buffer(frames), error);
    if (error) return;
    stream.expiresAfter(kClosingWait);
    engine::teardown(boost::beast::role_type::server, stream, error);
}

void sendEvents(WebSocket& socket, const std::vector<RecognitionEvent>& events) {
    for (const RecognitionEvent& event : events)
        sendJson(socket, {{"type", event.final ? "final" : "partial"}, {"text", event.text}});
}

// A string member of a client message; nothing when it is missing or of another type. The client is
// another process: nlohmann's value() would throw on a mistyped member and end the session without a word.
std::optional<std::string> stringMember(const nlohmann::json& message, const char* key) {
    if (!message.is_object()) return std::nullopt;
    auto found = message.find(key);
    if (found == message.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The start message's language, or nothing when it does not describe the one format the engine takes.
std::optional<std::string> startLanguage(const nlohmann::json& message) {
    auto language = stringMember(message, "language");
    if (!language || !supportedLanguage(*language)) return std::nullopt;
    auto rate = message.find("sample_rate");
    if (rate == message.end() || !rate->is_number_integer() || rate->get<int64_t>() != 16000)
        return std::nullopt;
    if (stringMember(message, "encoding") != "pcm_s16le") return std::nullopt;
    return language;
}

}  // namespace

void RealtimeService::handle(const engine::Request& request, engine::Responder& responder) {
    const std::string target(request.target());
    if (target == "/ready" && request.method() == http::verb::get) {
        if (recognizer_->ready()) {
            responder.sendJson(200, {{"status", "ready"}});
        } else {
            responder.sendJson(503, {{"status", "loading"}});
        }
        return;
    }
    if (target == kRealtimePath && websocket::is_upgrade(request)) {
        if (!recognizer_->ready()) {
            responder.sendJson(503, {{"status", "loading"}});
            return;
        }
        session(request, responder.takeConnection());
        return;
    }
    responder.sendJson(404, {{"detail", "NOT_FOUND"}});
}

void RealtimeService::session(const engine::Request& request, engine::TakenConnection connection) {
    WebSocket socket(connection.stream);
    socket.read_message_max(kMaxMessageBytes);
    boost::system::error_code error;
    socket.accept(request, error);
    if (error) return;

    std::unique_ptr<RecognitionStream> stream;
    std::vector<RecognitionEvent> events;
    std::vector<float> samples;
    boost::beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        // A silent client would otherwise hold its stream slot for good.
        connection.stream.expiresAfter(connection.idle);
        socket.read(buffer, error);
        if (error == boost::asio::error::timed_out) return closeIdleSession(connection.stream);
        if (error) return;  // closed by the client: the utterance is dropped
        auto data = buffer.cdata();
        std::string_view bytes(static_cast<const char*>(data.data()), data.size());
        if (socket.got_binary()) {
            if (!stream) return sendError(socket, "audio before start");
            if (bytes.size() % 2 != 0) return sendError(socket, "audio is not 16-bit PCM");
            samples.resize(bytes.size() / 2);
            for (size_t i = 0; i < samples.size(); ++i) {
                int16_t value = 0;
                std::memcpy(&value, bytes.data() + 2 * i, 2);  // little-endian hosts only, as we build
                samples[i] = static_cast<float>(value) / 32768.0f;
            }
            events.clear();
            try {
                stream->push(samples.data(), samples.size(), events);
            } catch (const std::exception& e) {
                return sendFailure(socket, e.what());
            }
            sendEvents(socket, events);
            continue;
        }
        nlohmann::json message = nlohmann::json::parse(bytes, nullptr, false);
        const std::string type = stringMember(message, "type").value_or("");
        if (type == "start" && !stream) {
            auto language = startLanguage(message);
            if (!language) return sendError(socket, "unsupported start message");
            try {
                stream = recognizer_->start(*language);
            } catch (const std::exception& e) {
                return sendFailure(socket, e.what());
            }
        } else if (type == "end" && stream) {
            // Marked, so the client can tell it from an endpoint's final that was still on its way.
            std::string text;
            try {
                text = stream->finish();
            } catch (const std::exception& e) {
                return sendFailure(socket, e.what());
            }
            sendJson(socket, {{"type", "final"}, {"text", text}, {"last", true}});
            closeSession(socket, websocket::close_code::normal);
            return;
        } else {
            return sendError(socket, "unexpected message");
        }
    }
}

}  // namespace speech
