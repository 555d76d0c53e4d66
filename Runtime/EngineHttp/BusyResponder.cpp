#include "BusyResponder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace engine {

namespace {

const std::string& busyAnswer() {
    static const std::string body = std::string(R"({"detail":")") + kServerBusy + R"("})";
    static const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    return answer;
}

// Reads and drops what is waiting; true once the client has closed (or the socket failed).
bool drainClosed(int fd) {
    char scratch[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

}  // namespace

BusyResponder::BusyResponder(std::chrono::milliseconds linger, size_t maxHeld)
    : linger_(linger), maxHeld_(std::max<size_t>(maxHeld, 1)) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void BusyResponder::refuse(boost::asio::ip::tcp::socket socket) {
    boost::system::error_code error;
    const int fd = socket.release(error);
    if (error) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string& answer = busyAnswer();
    if (wake_ < 0 || ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) {
        ::close(fd);
        return;
    }
    ::shutdown(fd, SHUT_WR);
    std::lock_guard lock(mutex_);
    if (!started_) {
        // Started with the first refusal, and never joined: a serving server lives as long as its process.
        started_ = true;
        std::thread([this] { run(); }).detach();
    }
    arrived_.push_back({fd, std::chrono::steady_clock::now() + linger_});
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_, &one, sizeof one);
}

void BusyResponder::run() {
    std::vector<Held> held;
    std::vector<pollfd> entries;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            held.insert(held.end(), arrived_.begin(), arrived_.end());
            arrived_.clear();
        }
        // Beyond the bound the oldest goes at once: a flood must not grow this without end.
        while (held.size() > maxHeld_) {
            ::close(held.front().fd);
            held.erase(held.begin());
        }
        const auto now = std::chrono::steady_clock::now();
        auto timeout = std::chrono::milliseconds(60'000);
        std::erase_if(held, [&](const Held& h) {
            if (h.until > now) return false;
            ::close(h.fd);
            return true;
        });
        for (const Held& h : held)
            timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(h.until - now));
        entries.assign(1, pollfd{wake_, POLLIN, 0});
        for (const Held& h : held) entries.push_back({h.fd, POLLIN, 0});
        const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(timeout.count()));
        if (ready <= 0) continue;
        if (entries[0].revents) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t ignored = ::read(wake_, &count, sizeof count);
        }
        std::vector<Held> open;
        for (size_t i = 0; i < held.size(); ++i) {
            if (entries[i + 1].revents && drainClosed(held[i].fd)) {
                ::close(held[i].fd);
            } else {
                open.push_back(held[i]);
            }
        }
        held.swap(open);
    }
}

}  // namespace engine
