// A realtime client for the speech engine's tests: one session over the WebSocket front, as the
// application's preview client speaks it.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vintra_test {

// "start" in `language`, the audio in pieces of `piece` samples (`pause` apart), then "end"; every message
// the engine sent, in order. The engine must close the session normally once it has sent its last final.
inline std::vector<nlohmann::json> realtimeSession(uint16_t port, const std::string& key,
                                                   const std::vector<int16_t>& pcm, size_t piece,
                                                   const std::string& language = "en-US",
                                                   std::chrono::milliseconds pause = {}) {
    namespace asio = boost::asio;
    namespace websocket = boost::beast::websocket;
    asio::io_context context;
    websocket::stream<asio::ip::tcp::socket> socket(context);
    socket.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    socket.set_option(websocket::stream_base::decorator([key](websocket::request_type& request) {
        request.set(boost::beast::http::field::authorization, "Bearer " + key);
    }));
    socket.handshake("127.0.0.1:" + std::to_string(port), "/v1/audio/transcriptions/realtime");
    socket.text(true);
    const nlohmann::json start = {{"type", "start"},
                                  {"id", "1"},
                                  {"language", language},
                                  {"sample_rate", 16000},
                                  {"encoding", "pcm_s16le"}};
    socket.write(asio::buffer(start.dump()));
    socket.binary(true);
    for (size_t at = 0; at < pcm.size(); at += piece) {
        if (at > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
        socket.write(asio::buffer(pcm.data() + at, std::min(piece, pcm.size() - at) * 2));
    }
    socket.text(true);
    socket.write(asio::buffer(std::string(R"({"type":"end"})")));
    std::vector<nlohmann::json> replies;
    boost::system::error_code error;
    for (;;) {
        boost::beast::flat_buffer buffer;
        socket.read(buffer, error);
        if (error) break;
        replies.push_back(
            nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false));
    }
    EXPECT_EQ(error, websocket::error::closed);
    EXPECT_EQ(socket.reason().code, websocket::close_code::normal);
    return replies;
}

}  // namespace vintra_test
