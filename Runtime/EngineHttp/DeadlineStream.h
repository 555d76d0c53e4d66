// A blocking socket with one total deadline for a whole exchange: Beast reads a request head or body, or a
// WebSocket message, through many read_some calls, and a bound on each (SO_RCVTIMEO) lets a peer that sends
// a byte now and then hold the connection forever. Asio's blocking socket is no help either: it takes the
// time-out of SO_RCVTIMEO for "would block" and waits again, without a bound.
//
// A read or write interrupted by a signal is tried again: the engine may be stopped and continued (SIGSTOP,
// SIGCONT, a debugger), and the connection is still there afterwards.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <chrono>

namespace engine {

class DeadlineStream {
  public:
    using Clock = std::chrono::steady_clock;
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    explicit DeadlineStream(boost::asio::ip::tcp::socket& socket) : socket_(socket) {}

    // Acknowledges the bytes each read finds as soon as it takes them. A client that sends a request of
    // more than one segment with Nagle's algorithm on holds the last, short one until the others are
    // acknowledged; once quick-ack mode has lapsed, the delayed acknowledgement holds it up to 40 ms.
    // Asked for after the bytes have arrived, the acknowledgement goes with the read that empties the
    // socket's queue.
    void acknowledgeEachRead(bool on) { acknowledgeEachRead_ = on; }

    void expiresAt(Clock::time_point deadline) { deadline_ = deadline; }
    void expiresAfter(std::chrono::milliseconds limit) { deadline_ = Clock::now() + limit; }

    // Waits until bytes (or the peer's close) can be read; false when the deadline passes first.
    bool waitReadable() {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{socket_.native_handle(), POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    template <class MutableBuffers>
    size_t read_some(const MutableBuffers& buffers, boost::system::error_code& error) {
        for (;;) {
            if (!waitReadable()) {
                error = boost::asio::error::timed_out;
                return 0;
            }
            if (acknowledgeEachRead_) {
                const int on = 1;
                ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            }
            const size_t count = socket_.read_some(buffers, error);
            if (error != boost::asio::error::interrupted) return count;
        }
    }

    template <class MutableBuffers>
    size_t read_some(const MutableBuffers& buffers) {
        boost::system::error_code error;
        const size_t count = read_some(buffers, error);
        if (error) throw boost::system::system_error(error);
        return count;
    }

    template <class ConstBuffers>
    size_t write_some(const ConstBuffers& buffers, boost::system::error_code& error) {
        for (;;) {
            const size_t count = socket_.write_some(buffers, error);
            if (error != boost::asio::error::interrupted) return count;
        }
    }

    template <class ConstBuffers>
    size_t write_some(const ConstBuffers& buffers) {
        boost::system::error_code error;
        const size_t count = write_some(buffers, error);
        if (error) throw boost::system::system_error(error);
        return count;
    }

    executor_type get_executor() { return socket_.get_executor(); }
    boost::asio::ip::tcp::socket& socket() { return socket_; }

  private:
    boost::asio::ip::tcp::socket& socket_;
    Clock::time_point deadline_ = Clock::now();
    bool acknowledgeEachRead_ = false;
};

// The end of a WebSocket session over the stream (found by Beast through argument-dependent lookup): as for
// a plain socket, the engine shuts its side down and reads until the peer closes, but only until the
// stream's deadline, so a peer that never closes cannot hold the session's thread.
inline void teardown(boost::beast::role_type role, DeadlineStream& stream,
                     boost::system::error_code& error) {
    auto& socket = stream.socket();
    if (role == boost::beast::role_type::server)
        socket.shutdown(boost::asio::socket_base::shutdown_send, error);
    if (error) return;
    char discarded[2048];
    for (;;) {
        const size_t count = stream.read_some(boost::asio::buffer(discarded), error);
        if (error == boost::asio::error::eof) {
            error = {};
            break;
        }
        if (error) return;
        if (count == 0) break;
    }
    if (role == boost::beast::role_type::client)
        socket.shutdown(boost::asio::socket_base::shutdown_send, error);
    if (error) return;
    socket.close(error);
}

}  // namespace engine
