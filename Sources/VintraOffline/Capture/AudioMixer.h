#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// Mixes two 16 kHz streams (system audio and microphone) sample by sample: the clamped sum. Each side
// arrives in its own rhythm; the mixer waits for a lagging side at most maxLag, then pads it with zeros
// and later drops as many of that side's samples, so both stay on the same time line and a stalled
// source never holds the other back. Time is passed in, so tests need no clock.
class AudioMixer {
  public:
    enum Side { kSystem = 0, kMicrophone = 1 };

    explicit AudioMixer(int64_t maxLagNanos = 200'000'000);

    // Queues samples of one side that arrived at `now`.
    void push(Side side, std::span<const float> samples, int64_t now);

    // The side will deliver nothing more: it counts as silence from now on.
    void endSide(Side side);

    // Mixed samples that are ready at `now`.
    std::vector<float> pull(int64_t now);

    // Everything still queued, with the missing side padded (end of capture).
    std::vector<float> drain();

  private:
    struct Pending {
        std::deque<float> samples;
        std::deque<std::pair<int64_t, size_t>> arrivals;  // (time, samples) of queued blocks, oldest first
        uint64_t debt = 0;  // padded samples still to drop when this side's late audio comes in
        bool ended = false;
    };

    void mixFront(size_t count, std::vector<float>& out);
    void padSide(Side side, size_t count);
    int64_t oldestArrival(const Pending& p) const;

    int64_t maxLag_;
    Pending sides_[2];
};
