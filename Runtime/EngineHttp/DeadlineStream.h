// A read side over a blocking socket with one total deadline for a whole exchange: Beast reads a request
// head or body through many read_some calls, and a bound on each (SO_RCVTIMEO) lets a peer that sends a
// byte now and then hold the connection forever.
#pragma once

#include <poll.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <chrono>

namespace engine {

class DeadlineStream {
  public:
    using Clock = std::chrono::steady_clock;

    explicit DeadlineStream(boost::asio::ip::tcp::socket& socket) : socket_(socket) {}

    void expiresAt(Clock::time_point deadline) { deadline_ = deadline; }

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
        if (!waitReadable()) {
            error = boost::asio::error::timed_out;
            return 0;
        }
        return socket_.read_some(buffers, error);
    }

    template <class MutableBuffers>
    size_t read_some(const MutableBuffers& buffers) {
        boost::system::error_code error;
        const size_t count = read_some(buffers, error);
        if (error) throw boost::system::system_error(error);
        return count;
    }

  private:
    boost::asio::ip::tcp::socket& socket_;
    Clock::time_point deadline_ = Clock::now();
};

}  // namespace engine
