#include "Services/DownloadRateMeter.h"

#include <algorithm>

DownloadRateMeter::DownloadRateMeter(Clock clock) : clock_(std::move(clock)), started_(clock_()) {}

void DownloadRateMeter::begin(const QString& key, std::int64_t position) {
    std::lock_guard<std::mutex> hold(lock_);
    offsets_[key] = position;
}

double DownloadRateMeter::record(const QString& key, std::int64_t position) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto previous = offsets_.find(key);
    const std::int64_t from = previous == offsets_.end() ? position : previous->second;
    transferred_ += std::max<std::int64_t>(position - from, 0);
    offsets_[key] = position;
    const double elapsed = std::chrono::duration<double>(clock_() - started_).count();
    return static_cast<double>(transferred_) / std::max(elapsed, 0.5);
}
