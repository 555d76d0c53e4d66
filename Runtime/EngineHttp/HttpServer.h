// A small blocking HTTP server for the local engines: one thread per connection, bound to 127.0.0.1.
//
// Every request passes the guards before a handler sees it: the Host header must name this loopback port,
// requests that carry an Origin header (a web page trying its luck) are refused, a bearer key is compared
// in constant time when one is configured, and bodies are bounded (multipart uploads and JSON apart).
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "BusyResponder.h"
#include "DeadlineStream.h"

namespace engine {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;
using Socket = boost::asio::ip::tcp::socket;

constexpr uint64_t kMaxJsonBody = 1024 * 1024;
constexpr uint64_t kMaxMultipartBody = 32 * 1024 * 1024 + 64 * 1024;  // a 32 MiB file plus its framing

struct ServerGuards {
    std::optional<std::string> bearerKey;  // required on every request when set
};

// What one client may hold of the server. Each connection has a thread, so each bound is a total for a
// stage, not a bound on each read: a peer that sends a byte now and then would otherwise hold its thread
// for good, and 64 such peers lock every other client out.
struct ServerLimits {
    int maxConnections = 64;  // beyond this a connection is answered 503 {"detail":"SERVER_BUSY"}
    std::chrono::milliseconds requestHead{10'000};   // from the connection (or its first byte) to the head's end
    std::chrono::milliseconds requestBody{60'000};   // from the head's end to the body's end
    std::chrono::milliseconds keepAliveIdle{30'000};  // between requests; above the 15 s health poll
    std::chrono::milliseconds sessionIdle{120'000};   // between messages of a taken-over connection (WebSocket)
    std::chrono::milliseconds busyLinger{2'000};      // a refused connection is drained this long at most
};

// A connection a handler takes over to speak another protocol on it (a WebSocket session). Every read goes
// through `stream`, whose deadline the handler keeps: at most `idle` ahead while it waits for the peer.
struct TakenConnection {
    DeadlineStream& stream;
    std::chrono::milliseconds idle;
};

// One exchange's way back to the client. A handler either sends one response, streams a close-delimited
// body, or takes the connection over (a WebSocket upgrade); in the last two cases the connection ends after it.
class Responder {
  public:
    Responder(DeadlineStream& stream, const Request& request, std::chrono::milliseconds sessionIdle)
        : stream_(stream), request_(request), sessionIdle_(sessionIdle) {}

    void send(Response response);
    void sendJson(unsigned status, const nlohmann::json& body);
    // Starts a streamed reply: headers, then bytes as they come until the connection closes.
    bool beginStream(std::string_view contentType);
    bool writeStream(std::string_view bytes);
    TakenConnection takeConnection() {
        keepAlive_ = false;
        taken_ = true;
        return {stream_, sessionIdle_};
    }

    bool keepAlive() const { return keepAlive_; }
    bool taken() const { return taken_; }

  private:
    DeadlineStream& stream_;
    const Request& request_;
    std::chrono::milliseconds sessionIdle_;
    bool keepAlive_ = true;
    bool taken_ = false;
};

using Handler = std::function<void(const Request&, Responder&)>;

class HttpServer {
  public:
    HttpServer(ServerGuards guards, Handler handler, ServerLimits limits = {});
    // Binds 127.0.0.1:port (0 picks a free port); throws on failure.
    void bind(uint16_t port);
    uint16_t port() const { return port_; }
    // Accepts connections forever, each on its own thread up to the limit.
    void serve();

  private:
    void serveConnection(Socket socket);
    std::optional<unsigned> refusal(const Request& request) const;

    ServerGuards guards_;
    Handler handler_;
    ServerLimits limits_;
    BusyResponder busy_;
    boost::asio::io_context context_;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
};

bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace engine
