#include "HttpServer.h"

#include "DeadlineStream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <limits>
#include <thread>

namespace {

// Clients on this machine (Qt's HTTP stack among them) write a request's head and body separately, with
// Nagle's algorithm on: the body waits until the head is acknowledged, and a delayed acknowledgement holds
// it up to 40 ms. Acknowledging at once before each read, and sending replies without Nagle's wait, takes
// that out of every request. Quick-ack mode lapses by itself, so it is set again for every request.
void acknowledgeAtOnce(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void sendWithoutDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

namespace engine {

namespace http = boost::beast::http;

namespace {

// Refused connections still being drained; beyond this the oldest is closed outright.
constexpr size_t kMaxRefusedHeld = 256;

bool isMultipart(std::string_view contentType) {
    std::string lowered(contentType.substr(0, 19));
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered == "multipart/form-data";
}

}  // namespace

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // The length is not secret (always 64 hex characters); the content is compared without early exit.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    size_t length = std::min(a.size(), b.size());
    for (size_t i = 0; i < length; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

void Responder::send(Response response) {
    response.version(request_.version());
    response.keep_alive(keepAlive_ && request_.keep_alive());
    keepAlive_ = response.keep_alive();
    response.prepare_payload();
    boost::system::error_code error;
    http::write(stream_, response, error);
    if (error) keepAlive_ = false;
}

void Responder::sendJson(unsigned status, const nlohmann::json& body) {
    Response response{static_cast<http::status>(status), request_.version()};
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.body() = body.dump();
    send(std::move(response));
}

bool Responder::beginStream(std::string_view contentType) {
    keepAlive_ = false;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(contentType) +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    return writeStream(head);
}

bool Responder::writeStream(std::string_view bytes) {
    boost::system::error_code error;
    boost::asio::write(stream_, boost::asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
}

HttpServer::HttpServer(ServerGuards guards, Handler handler, ServerLimits limits)
    : guards_(std::move(guards)),
      handler_(std::move(handler)),
      limits_(limits),
      busy_(limits.busyLinger, kMaxRefusedHeld) {}

void HttpServer::bind(uint16_t port) {
    using boost::asio::ip::tcp;
    tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    acceptor_ = std::make_unique<tcp::acceptor>(context_);
    acceptor_->open(endpoint.protocol());
    acceptor_->set_option(tcp::acceptor::reuse_address(true));
    acceptor_->bind(endpoint);
    acceptor_->listen();
    port_ = acceptor_->local_endpoint().port();
}

void HttpServer::serve() {
    for (;;) {
        Socket socket(context_);
        boost::system::error_code error;
        acceptor_->accept(socket, error);
        if (error) {
            // Out of descriptors or similar: back off instead of spinning on the same failure.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (connections_.load() >= limits_.maxConnections) {
            busy_.refuse(std::move(socket));
            continue;
        }
        ++connections_;
        std::thread([this, connection = std::move(socket)]() mutable {
            serveConnection(std::move(connection));
            --connections_;
        }).detach();
    }
}

std::optional<unsigned> HttpServer::refusal(const Request& request) const {
    std::string_view host(request[http::field::host].data(), request[http::field::host].size());
    const std::string port = std::to_string(port_);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port && host != "[::1]:" + port) return 421;
    if (request.find(http::field::origin) != request.end()) return 403;
    if (guards_.bearerKey) {
        auto authorization = request[http::field::authorization];
        std::string_view given(authorization.data(), authorization.size());
        constexpr std::string_view prefix = "Bearer ";
        if (given.substr(0, prefix.size()) != prefix ||
            !constantTimeEquals(given.substr(prefix.size()), *guards_.bearerKey)) {
            return 401;
        }
    }
    return std::nullopt;
}

void HttpServer::serveConnection(Socket socket) {
    sendWithoutDelay(socket.native_handle());
    DeadlineStream stream(socket);
    // Requests are read with every segment acknowledged at once; WebSocket sessions keep the kernel's
    // own acknowledgement timing.
    stream.acknowledgeEachRead(true);
    boost::beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        if (!first && buffer.size() == 0) {
            // Kept alive: the next request's head counts from its first byte.
            stream.expiresAt(DeadlineStream::Clock::now() + limits_.keepAliveIdle);
            if (!stream.waitReadable()) return;
        }
        stream.expiresAt(DeadlineStream::Clock::now() + limits_.requestHead);
        http::request_parser<http::string_body> parser;
        parser.header_limit(64 * 1024);
        // The limit is chosen from the headers; until then a declared length must not fail the header
        // read, so that an oversized request still gets its 413.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        boost::system::error_code error;
        acknowledgeAtOnce(socket.native_handle());
        http::read_header(stream, buffer, parser, error);
        if (error) return;
        const auto& header = parser.get();
        auto contentType = header[http::field::content_type];
        parser.body_limit(isMultipart(std::string_view(contentType.data(), contentType.size()))
                              ? kMaxMultipartBody
                              : kMaxJsonBody);
        auto reject = [&](unsigned status, const char* detail) {
            Request bare;
            bare.version(header.version());
            bare.keep_alive(false);
            Responder responder(stream, bare, limits_.sessionIdle);
            responder.sendJson(status, {{"detail", detail}});
        };
        if (auto status = refusal(header)) {
            reject(*status, *status == 401   ? "UNAUTHORIZED"
                            : *status == 403 ? "ORIGIN_REFUSED"
                                             : "HOST_REFUSED");
            return;
        }
        auto length = parser.content_length();
        if (length && *length > (isMultipart(std::string_view(contentType.data(), contentType.size()))
                                     ? kMaxMultipartBody
                                     : kMaxJsonBody)) {
            reject(413, "BODY_TOO_LARGE");
            return;
        }
        if (!boost::beast::websocket::is_upgrade(header)) {
            stream.expiresAt(DeadlineStream::Clock::now() + limits_.requestBody);
            acknowledgeAtOnce(socket.native_handle());
            http::read(stream, buffer, parser, error);
            if (error == http::error::body_limit) {
                reject(413, "BODY_TOO_LARGE");
                return;
            }
            if (error) return;
        }
        Request request = parser.release();
        if (boost::beast::websocket::is_upgrade(request)) stream.acknowledgeEachRead(false);
        Responder responder(stream, request, limits_.sessionIdle);
        try {
            handler_(request, responder);
        } catch (const std::exception&) {
            if (!responder.taken()) responder.sendJson(500, {{"detail", "INTERNAL_ERROR"}});
            return;
        }
        if (responder.taken() || !responder.keepAlive()) return;
    }
}

}  // namespace engine
