// Serving a handler on a free loopback port and speaking raw HTTP to it, for the engine front tests.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <memory>
#include <string>
#include <thread>

#include "HttpServer.h"

namespace vintra_test {

// A server on a free loopback port, serving for the rest of the test process.
inline uint16_t serveOnLoopback(engine::Handler handler, engine::ServerLimits limits = {}) {
    auto server = std::make_shared<engine::HttpServer>(engine::ServerGuards{}, std::move(handler), limits);
    server->bind(0);
    std::thread([server] { server->serve(); }).detach();
    return server->port();
}

// Sends raw request bytes and returns everything the server answers until it closes.
inline std::string roundTrip(uint16_t port, const std::string& request) {
    namespace asio = boost::asio;
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(socket, asio::buffer(request));
    std::string answer;
    boost::system::error_code error;
    char buffer[4096];
    for (;;) {
        const size_t count = socket.read_some(asio::buffer(buffer), error);
        if (error) break;
        answer.append(buffer, count);
    }
    return answer;
}

// A closed multipart POST of `body` with boundary "b" to `path`.
inline std::string multipartPost(uint16_t port, const std::string& path, const std::string& body,
                                 const std::string& boundary = "b") {
    return roundTrip(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                               "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                               "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n\r\n" + body);
}

// The body of a JSON reply ("" when there is none).
inline std::string replyBody(const std::string& answer) {
    const size_t start = answer.find("\r\n\r\n");
    return start == std::string::npos ? std::string() : answer.substr(start + 4);
}

}  // namespace vintra_test
