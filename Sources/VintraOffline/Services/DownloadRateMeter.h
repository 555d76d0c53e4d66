#pragma once
// The overall download rate of one preparation, from the byte positions successive transfers report
// per file (a rate key: "<manifest digest>/<file id>"). Bytes already on disk when a file starts never
// count, and a position going back (a restarted file) adds nothing. Measured on the steady clock, with a
// floor of half a second so the first reports show no absurd rates. Thread-safe.
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

class DownloadRateMeter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit DownloadRateMeter(Clock clock = [] { return std::chrono::steady_clock::now(); });

    void begin(const QString& key, std::int64_t position);
    // Bytes per second over the whole preparation so far.
    double record(const QString& key, std::int64_t position);

  private:
    Clock clock_;
    std::mutex lock_;
    std::map<QString, std::int64_t> offsets_;
    std::int64_t transferred_ = 0;
    std::chrono::steady_clock::time_point started_;
};

// At most one progress report per 0.15 s of the steady clock; the first always passes.
class ProgressThrottle {
  public:
    explicit ProgressThrottle(DownloadRateMeter::Clock clock) : clock_(std::move(clock)) {}
    bool due() {
        const auto now = clock_();
        if (last_ && now - *last_ < std::chrono::milliseconds(150)) return false;
        last_ = now;
        return true;
    }

  private:
    DownloadRateMeter::Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};
