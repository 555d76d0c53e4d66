#include "korvel/asr/ingress_batch_coordinator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvel::asr {

namespace {

// The whole value must be a decimal integer (optional leading '-') that fits 32 bits; anything else,
// an empty value included, counts as not set.
std::optional<int32_t> env_int32(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || *raw == '\0') return std::nullopt;
    const std::string value(raw);
    size_t i = value[0] == '-' ? 1 : 0;
    if (i == value.size()) return std::nullopt;
    for (size_t k = i; k < value.size(); ++k)
        if (value[k] < '0' || value[k] > '9') return std::nullopt;
    errno = 0;
    const long long v = std::strtoll(value.c_str(), nullptr, 10);
    if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(v);
}

}  // namespace

IngressBatchCoordinator::IngressBatchCoordinator(const BatchingConfig& batching)
    : enabled_(batching.enabled),
      wait_us_(std::max(batching.cohort_wait_us, 0)),
      max_group_(batching.max_batch >= 2 ? batching.max_batch : 1) {
    if (const auto cohort = env_int32("KORVEL_INGRESS_COHORT"); cohort && *cohort == 0) enabled_ = false;
    if (const auto wait = env_int32("KORVEL_INGRESS_COHORT_US")) wait_us_ = std::max(*wait, 0);
}

IngressBatchCoordinator::~IngressBatchCoordinator() = default;

int IngressBatchCoordinator::arrive(int active) {
    if (!enabled_) return 0;
    if (active == 1) return 1;
    const int32_t expected = active >= 2 ? std::min(max_group_, active) : max_group_;

    std::unique_lock<std::mutex> guard(lock_);
    if (!current_) current_ = std::make_shared<Group>();
    const std::shared_ptr<Group> group = current_;
    // A member's count depends on the order the streams pushed in before: the first to arrive may count
    // two where sixteen are coming, and a group sized by it alone splits them into cohorts that then take
    // turns at the model.
    group->target = std::max(group->target, expected);
    if (group->count++ == 0)
        group->deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(wait_us_);
    if (wait_us_ >= 1 && (group->target < 1 || group->count < group->target)) {
        while (!group->closed) {
            if (group->ready.wait_until(guard, group->deadline) == std::cv_status::timeout) break;
        }
    }
    if (!group->closed) {
        // This arrival completed the cohort, or the first member's deadline passed.
        group->closed = true;
        group->final_size = group->count;
        if (current_ == group) current_.reset();
        group->ready.notify_all();
    }
    return group->final_size;
}

IngressBatchCoordinator::StreamId IngressBatchCoordinator::open_stream() {
    std::lock_guard<std::mutex> guard(streams_lock_);
    const StreamId stream = next_stream_++;
    streams_[stream] = StreamMark{arrivals_, arrivals_, false};
    return stream;
}

void IngressBatchCoordinator::close_stream(StreamId stream) {
    std::lock_guard<std::mutex> guard(streams_lock_);
    streams_.erase(stream);
}

int IngressBatchCoordinator::active_with_locked(const StreamMark& mine, StreamId stream) const {
    int active = 1;
    for (const auto& [other, mark] : streams_)
        if (other != stream && mark.pushed && mark.last > mine.previous) ++active;
    return active;
}

int IngressBatchCoordinator::expected_at_next_push(StreamId stream) const {
    std::lock_guard<std::mutex> guard(streams_lock_);
    const auto mine = streams_.find(stream);
    if (mine == streams_.end()) throw std::logic_error("arrival of a stream that is not open");
    return active_with_locked(mine->second, stream);
}

int IngressBatchCoordinator::arrive_stream(StreamId stream) {
    if (!enabled_) return 0;
    int active = 1;
    {
        std::lock_guard<std::mutex> guard(streams_lock_);
        const auto mine = streams_.find(stream);
        if (mine == streams_.end()) throw std::logic_error("arrival of a stream that is not open");
        active = active_with_locked(mine->second, stream);
        mine->second = StreamMark{++arrivals_, mine->second.last, true};
    }
    return arrive(active);
}

}  // namespace korvel::asr
