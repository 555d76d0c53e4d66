#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "ZuvuruvUdar/ModelClock.h"

// A hand-driven clock: nothing fires until the test advances it, and then everything due fires in time
// order, with the posted resumptions run in between, so a test sees each step of a coroutine exactly.
class FakeModelClock final : public ModelClock {
  public:
    Instant now() const override { return Instant{start_ + elapsed_}; }

    std::unique_ptr<ClockTimer> schedule(double seconds, std::function<void()> fire) override {
        return add(seconds, 0, std::move(fire));
    }
    std::unique_ptr<ClockTimer> repeat(double seconds, std::function<void()> tick) override {
        return add(seconds, seconds, std::move(tick));
    }
    void post(std::function<void()> fire) override { posted_.push_back(std::move(fire)); }

    double elapsed() const { return elapsed_; }
    int pendingTimers() const {
        int count = 0;
        for (auto& entry : entries_) count += *entry->alive ? 1 : 0;
        return count;
    }

    // Runs whatever was posted (resumptions of woken coroutines), including what those post.
    void runPosted() {
        while (!posted_.empty()) {
            auto fire = std::move(posted_.front());
            posted_.pop_front();
            fire();
        }
    }

    // Moves time forward, firing every timer that falls due on the way, in order.
    void advance(double seconds) {
        const double target = elapsed_ + seconds;
        runPosted();
        while (Entry* next = nextDue(target)) {
            elapsed_ = next->due;
            auto fire = next->fire;
            if (next->period > 0) {
                next->due += next->period;
            } else {
                *next->alive = false;
            }
            fire();
            runPosted();
        }
        elapsed_ = target;
        runPosted();
    }

  private:
    struct Entry {
        double due;
        double period;
        long sequence;
        std::function<void()> fire;
        std::shared_ptr<bool> alive;
    };
    class Handle final : public ClockTimer {
      public:
        explicit Handle(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
        ~Handle() override { cancel(); }
        void cancel() override { *alive_ = false; }

      private:
        std::shared_ptr<bool> alive_;
    };

    std::unique_ptr<ClockTimer> add(double seconds, double period, std::function<void()> fire) {
        auto alive = std::make_shared<bool>(true);
        entries_.push_back(
            std::make_unique<Entry>(Entry{elapsed_ + seconds, period, sequence_++, std::move(fire), alive}));
        return std::make_unique<Handle>(alive);
    }

    Entry* nextDue(double target) {
        std::erase_if(entries_, [](const auto& entry) { return !*entry->alive; });
        Entry* best = nullptr;
        for (auto& entry : entries_) {
            if (entry->due > target + 1e-9) continue;
            if (!best || entry->due < best->due ||
                (entry->due == best->due && entry->sequence < best->sequence)) {
                best = entry.get();
            }
        }
        return best;
    }

    double start_ = 800000000.0;
    double elapsed_ = 0;
    long sequence_ = 0;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::deque<std::function<void()>> posted_;
};

// Runs the Qt event loop (and the clock's posted work) until `done` holds. The bound only keeps a broken
// test from hanging; no result depends on how long anything takes.
template <typename Predicate>
bool runUntil(FakeModelClock& clock, Predicate done) {
    QDeadlineTimer bound(20000);
    while (!done()) {
        if (bound.hasExpired()) return false;
        clock.runPosted();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        clock.runPosted();
    }
    return true;
}
