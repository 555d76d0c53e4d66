#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds a worker thread (the storage thread, say) inside a job of the test until the test releases it,
// and counts how many times a thread has arrived there.
struct ThreadGate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int arrived = 0;

    // Called on the worker thread: waits at the gate until it is released.
    void pass() {
        std::unique_lock guard(lock);
        ++arrived;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    // Whether `count` arrivals came within a bound that only a broken test exceeds.
    bool waitArrived(int count = 1) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return arrived >= count; });
    }
};
