// Answers connections the server has no room for with 503 {"detail":"SERVER_BUSY"} instead of dropping
// them: a dropped connection reaches the client as a reset, which tells it nothing. One thread serves all
// of them: the answer is written at once (it fits an empty send buffer), the sending side is shut, and
// what the client still sends is read and thrown away until it closes or `linger` passes, since closing
// a socket with unread bytes sends a reset that can destroy the answer before the client reads it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace engine {

// The "detail" of every answer that turns a request away for want of room.
inline constexpr char kServerBusy[] = "SERVER_BUSY";

class BusyResponder {
  public:
    BusyResponder(std::chrono::milliseconds linger, size_t maxHeld);
    BusyResponder(const BusyResponder&) = delete;
    BusyResponder& operator=(const BusyResponder&) = delete;

    // Takes the connection over; never blocks on the client.
    void refuse(boost::asio::ip::tcp::socket socket);

  private:
    struct Held {
        int fd;
        std::chrono::steady_clock::time_point until;
    };

    void run();

    std::chrono::milliseconds linger_;
    size_t maxHeld_;
    int wake_ = -1;  // eventfd: a new connection arrived
    std::mutex mutex_;
    std::deque<Held> arrived_;
    bool started_ = false;
};

}  // namespace engine
