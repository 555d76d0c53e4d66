#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// Mixes two 16 kHz streams (system audio and microphone) sample by sample: the clamped sum. Each side
// arrives in its own rhythm; the mixer waits for a lagging side at most maxLag, then pads it with zeros,
// so a stalled source never holds the other back. Audio that a lagging side delivers later is still
// mixed, after the padding: sound servers deliver some sources in bursts, and dropping "late" audio
// would lose a bursty source entirely. The two streams start with different latencies, so the first
// audio of the second source is placed by its capture time relative to the first source's, padding or
// trimming its start once. A side may run at most maxAhead ahead of the other (late bursts after long
// stalls, or a clock that runs fast, would otherwise delay it ever more): its oldest samples beyond that
// are dropped and counted. Time is passed in, so tests need no clock.
class AudioMixer {
  public:
    enum Side { kSystem = 0, kMicrophone = 1 };

    explicit AudioMixer(int64_t maxLagNanos = 200'000'000, int sampleRate = 16000,
                        int64_t maxAheadNanos = 1'000'000'000);

    // Queues samples of one side that arrived at `now`; `captured` is when the first of them was
    // recorded (the arrival less the stream's latency), used to line up the start of the two streams.
    void push(Side side, std::span<const float> samples, int64_t now, int64_t captured);

    // The side will deliver nothing more: it counts as silence from now on.
    void endSide(Side side);

    // Mixed samples that are ready at `now`.
    std::vector<float> pull(int64_t now);

    // Everything still queued, with the missing side padded (end of capture).
    std::vector<float> drain();

    // Samples of a side queued beyond the other's (waiting to be mixed), and those dropped so far because
    // the side ran more than maxAhead ahead.
    size_t ahead(Side side) const;
    uint64_t dropped(Side side) const { return sides_[side].dropped; }

  private:
    struct Pending {
        std::deque<float> samples;
        std::deque<std::pair<int64_t, size_t>> arrivals;  // (time, samples) of queued blocks, oldest first
        bool ended = false;
        bool started = false;       // has delivered audio
        int64_t firstCaptured = 0;  // capture time of its first sample
        uint64_t padded = 0;        // zeros inserted before its first audio arrived
        uint64_t trim = 0;          // samples still to drop to line up its start
        uint64_t dropped = 0;       // oldest samples dropped to stay within maxAhead
    };

    void alignStart(Side side, int64_t captured);

    void mixFront(size_t count, std::vector<float>& out);
    void dropFront(Pending& p, size_t count);
    void limitAhead(Side side);
    void padSide(Side side, size_t count);
    int64_t oldestArrival(const Pending& p) const;

    int64_t maxLag_;
    int sampleRate_;
    size_t maxAheadSamples_;
    Pending sides_[2];
};
