#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <vector>

// Mixes two 16 kHz streams (system audio and microphone) sample by sample: the clamped sum, on one time
// line. Both sources record at once, so a sample of one belongs with the sample of the other that was
// recorded at the same moment; a side is never shifted to make up for when its audio arrived.
//
// Each side starts where the arrival of its first audio puts it and keeps its place by counting its
// samples; only a side that had nothing to send for a while (by the clock and by its capture times)
// resumes later, with silence between. The mixer waits for a stalled side at most maxLag, then emits the
// other with the stalled side padded by zeros, so a stalled source never holds the other back. Audio
// that the stalled side delivers late for a span already emitted is dropped and counted: the padding
// stood in for it, and placing it after the padding would delay that source, and everything it records
// afterwards, by the whole stall. The rest of the late audio is mixed where it belongs. A side waits at
// most maxAhead for the other. Time is passed in, so tests need no clock.
class AudioMixer {
  public:
    enum Side { kSystem = 0, kMicrophone = 1 };

    explicit AudioMixer(int64_t maxLagNanos = 200'000'000, int sampleRate = 16000,
                        int64_t maxAheadNanos = 1'000'000'000);

    // Queues samples of one side that arrived at `now`; `captured` is when the first of them was
    // recorded (the arrival less the stream's latency), which tells a stall from a pause of the source.
    void push(Side side, std::span<const float> samples, int64_t now, int64_t captured);

    // The side will deliver nothing more: it counts as silence from now on.
    void endSide(Side side);

    // Mixed samples that are ready at `now`.
    std::vector<float> pull(int64_t now);

    // Everything still queued, with the missing side padded (end of capture).
    std::vector<float> drain();

    // Samples of a side queued beyond the other's (waiting to be mixed), and those dropped so far because
    // their span had already been emitted (with padding, or with the side's own earlier audio).
    size_t ahead(Side side) const;
    uint64_t dropped(Side side) const { return sides_[side].dropped; }

  private:
    struct Pending {
        std::deque<float> samples;                        // time line positions emitted_ onwards
        std::deque<std::pair<int64_t, size_t>> arrivals;  // (time, samples) of queued blocks, oldest first
        bool ended = false;
        bool started = false;  // has delivered audio
        int64_t next = 0;      // time line position after its last delivered sample
        int64_t lastArrival = std::numeric_limits<int64_t>::min();
        int64_t expectedCapture = 0;  // capture time of the sample after its last delivered one
        uint64_t dropped = 0;
    };

    int64_t positionOf(int64_t time) const;
    void place(Side side, std::span<const float> samples, int64_t start, int64_t now);
    bool gaveUpWaiting(Side lagging, const Pending& waiting, int64_t now) const;

    void mixFront(size_t count, std::vector<float>& out);
    void dropFront(Pending& p, size_t count);
    void padSide(Side side, size_t count);
    int64_t oldestArrival(const Pending& p) const;

    int64_t maxLag_;
    int sampleRate_;
    size_t maxAheadSamples_;
    Pending sides_[2];
    bool timed_ = false;   // the time line has its origin
    int64_t origin_ = 0;   // when time line position 0 was recorded, by the first arrival
    int64_t emitted_ = 0;  // time line positions mixed so far
};
