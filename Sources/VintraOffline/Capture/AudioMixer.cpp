#include "Capture/AudioMixer.h"

#include <algorithm>

namespace {

// A side that delivered nothing for longer than this, by the clock and by its capture times alike, had
// nothing to send (the monitor of an idle output sends no data on some sound servers): its next audio
// goes where that time puts it, with silence between. Requiring both keeps a burst of late audio (long
// arrival gap, old capture times) and a jump in the reported latency (short arrival gap) from counting.
constexpr int64_t kSkipNanos = 300'000'000;
constexpr int64_t kMaxSkipNanos = 600'000'000'000;  // beyond ten minutes the clock is not trusted

}  // namespace

AudioMixer::AudioMixer(int64_t maxLagNanos, int sampleRate, int64_t maxAheadNanos)
    : maxLag_(maxLagNanos),
      sampleRate_(sampleRate),
      maxAheadSamples_(static_cast<size_t>(maxAheadNanos * sampleRate / 1'000'000'000)) {}

int64_t AudioMixer::positionOf(int64_t time) const {
    return (time - origin_) * sampleRate_ / 1'000'000'000;
}

// A freshly opened stream reports a latency that is far off for its first second (measured 0.2 to 0.8 s
// too large on a fresh sound server, settling later), so the two sources start where the arrival of
// their first audio puts them, and each keeps its place from then on by counting its samples.
void AudioMixer::push(Side side, std::span<const float> samples, int64_t now, int64_t captured) {
    Pending& p = sides_[side];
    if (samples.empty()) return;
    const int64_t span = static_cast<int64_t>(samples.size()) * 1'000'000'000 / sampleRate_;
    if (!timed_) {
        timed_ = true;
        origin_ = now - span;
    }
    int64_t start = p.next;
    if (!p.started) {
        start = positionOf(now - span);
    } else {
        const int64_t skipped = std::min(captured - p.expectedCapture, now - p.lastArrival);
        if (skipped > kSkipNanos && skipped <= kMaxSkipNanos) start += skipped * sampleRate_ / 1'000'000'000;
    }
    p.started = true;
    p.lastArrival = now;
    p.expectedCapture = captured + span;
    place(side, samples, start, now);
}

// Puts samples at time line position `start`. What falls where the side is already emitted (late audio
// of a stall, the first audio of a side that was padded for meanwhile) is dropped rather than pushing the
// stream back; a start beyond the queued end leaves silence between.
void AudioMixer::place(Side side, std::span<const float> samples, int64_t start, int64_t now) {
    Pending& p = sides_[side];
    p.next = start + static_cast<int64_t>(samples.size());
    const int64_t queuedEnd = emitted_ + static_cast<int64_t>(p.samples.size());
    const auto covered =
        static_cast<size_t>(std::clamp<int64_t>(queuedEnd - start, 0, int64_t(samples.size())));
    p.dropped += covered;
    samples = samples.subspan(covered);
    if (samples.empty()) return;
    const auto gap = static_cast<size_t>(std::max<int64_t>(0, start - queuedEnd));
    p.samples.insert(p.samples.end(), gap, 0.0f);
    p.samples.insert(p.samples.end(), samples.begin(), samples.end());
    p.arrivals.emplace_back(now, gap + samples.size());
}

size_t AudioMixer::ahead(Side side) const {
    const size_t mine = sides_[side].samples.size();
    const size_t theirs = sides_[side == kSystem ? kMicrophone : kSystem].samples.size();
    return mine > theirs ? mine - theirs : 0;
}

void AudioMixer::endSide(Side side) {
    sides_[side].ended = true;
}

int64_t AudioMixer::oldestArrival(const Pending& p) const {
    return p.arrivals.empty() ? std::numeric_limits<int64_t>::max() : p.arrivals.front().first;
}

// A side that still delivers is only behind by its latency, and its audio for the waiting span is on its
// way; one that has delivered nothing for maxLag has stalled. Waiting is bounded by maxAhead either way.
bool AudioMixer::gaveUpWaiting(Side lagging, const Pending& waiting, int64_t now) const {
    const Pending& l = sides_[lagging];
    if (l.ended || waiting.samples.size() > maxAheadSamples_) return true;
    return now - std::max(l.lastArrival, oldestArrival(waiting)) > maxLag_;
}

std::vector<float> AudioMixer::pull(int64_t now) {
    std::vector<float> out;
    Pending& a = sides_[kSystem];
    Pending& b = sides_[kMicrophone];
    mixFront(std::min(a.samples.size(), b.samples.size()), out);
    // One side is empty now; the other waits for it unless it has stalled.
    for (Side waiting : {kSystem, kMicrophone}) {
        const Side lagging = waiting == kSystem ? kMicrophone : kSystem;
        Pending& w = sides_[waiting];
        if (w.samples.empty() || !gaveUpWaiting(lagging, w, now)) continue;
        const size_t count = w.samples.size();
        padSide(lagging, count);
        mixFront(count, out);
    }
    return out;
}

std::vector<float> AudioMixer::drain() {
    std::vector<float> out;
    Pending& a = sides_[kSystem];
    Pending& b = sides_[kMicrophone];
    const size_t rest = std::max(a.samples.size(), b.samples.size());
    if (a.samples.size() < rest) a.samples.resize(rest, 0.0f);
    if (b.samples.size() < rest) b.samples.resize(rest, 0.0f);
    mixFront(rest, out);
    return out;
}

void AudioMixer::padSide(Side side, size_t count) {
    Pending& p = sides_[side];
    p.samples.insert(p.samples.end(), count - std::min(count, p.samples.size()), 0.0f);
}

void AudioMixer::mixFront(size_t count, std::vector<float>& out) {
    Pending& a = sides_[kSystem];
    Pending& b = sides_[kMicrophone];
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) out.push_back(std::clamp(a.samples[i] + b.samples[i], -1.0f, 1.0f));
    dropFront(a, count);
    dropFront(b, count);
    emitted_ += static_cast<int64_t>(count);
}

void AudioMixer::dropFront(Pending& p, size_t count) {
    p.samples.erase(p.samples.begin(), p.samples.begin() + static_cast<ptrdiff_t>(count));
    size_t left = count;
    while (left > 0 && !p.arrivals.empty()) {
        auto& front = p.arrivals.front();
        const size_t used = std::min(left, front.second);
        front.second -= used;
        left -= used;
        if (front.second == 0) p.arrivals.pop_front();
    }
}
