#include "Capture/AudioMixer.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t kMaxStartShiftNanos = 1'000'000'000;  // beyond this the capture times are not trusted

}  // namespace

AudioMixer::AudioMixer(int64_t maxLagNanos, int sampleRate, int64_t maxAheadNanos)
    : maxLag_(maxLagNanos),
      sampleRate_(sampleRate),
      maxAheadSamples_(static_cast<size_t>(maxAheadNanos * sampleRate / 1'000'000'000)) {}

void AudioMixer::push(Side side, std::span<const float> samples, int64_t now, int64_t captured) {
    Pending& p = sides_[side];
    if (samples.empty()) return;
    if (!p.started) alignStart(side, captured);
    const size_t skip = static_cast<size_t>(std::min<uint64_t>(p.trim, samples.size()));
    p.trim -= skip;
    samples = samples.subspan(skip);
    if (samples.empty()) return;
    p.samples.insert(p.samples.end(), samples.begin(), samples.end());
    p.arrivals.emplace_back(now, samples.size());
    limitAhead(side);
}

size_t AudioMixer::ahead(Side side) const {
    const size_t mine = sides_[side].samples.size();
    const size_t theirs = sides_[side == kSystem ? kMicrophone : kSystem].samples.size();
    return mine > theirs ? mine - theirs : 0;
}

// Late audio is mixed after the padding that stood in for it, so every long stall of a side (and a clock
// that runs fast) adds to its delay for the rest of the capture. Beyond maxAhead the oldest samples go:
// the side catches up, at the cost of what it delivered too late.
void AudioMixer::limitAhead(Side side) {
    const size_t excess = ahead(side);
    if (excess <= maxAheadSamples_) return;
    Pending& p = sides_[side];
    dropFront(p, excess - maxAheadSamples_);
    p.dropped += excess - maxAheadSamples_;
}

// The first audio of a side belongs where its capture time puts it relative to the other side's first
// sample; the zeros already padded in for it may be too few (it started later) or too many (it only
// arrived later, through a longer latency).
void AudioMixer::alignStart(Side side, int64_t captured) {
    Pending& p = sides_[side];
    p.started = true;
    p.firstCaptured = captured;
    const Pending& other = sides_[side == kSystem ? kMicrophone : kSystem];
    if (!other.started) return;
    const int64_t shift =
        std::clamp(captured - other.firstCaptured, -kMaxStartShiftNanos, kMaxStartShiftNanos);
    const int64_t place = shift * sampleRate_ / 1'000'000'000;
    const int64_t correction = place - static_cast<int64_t>(p.padded);
    if (correction > 0)
        p.samples.insert(p.samples.end(), static_cast<size_t>(correction), 0.0f);
    else
        p.trim = static_cast<uint64_t>(-correction);
}

void AudioMixer::endSide(Side side) {
    sides_[side].ended = true;
}

int64_t AudioMixer::oldestArrival(const Pending& p) const {
    return p.arrivals.empty() ? std::numeric_limits<int64_t>::max() : p.arrivals.front().first;
}

std::vector<float> AudioMixer::pull(int64_t now) {
    std::vector<float> out;
    Pending& a = sides_[kSystem];
    Pending& b = sides_[kMicrophone];
    mixFront(std::min(a.samples.size(), b.samples.size()), out);
    // One side is empty now; the other waits for it until its oldest block is older than maxLag.
    for (Side waiting : {kSystem, kMicrophone}) {
        const Side lagging = waiting == kSystem ? kMicrophone : kSystem;
        Pending& w = sides_[waiting];
        if (w.samples.empty()) continue;
        const bool gaveUp = sides_[lagging].ended || now - oldestArrival(w) > maxLag_;
        if (!gaveUp) continue;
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
    mixFront(std::min(a.samples.size(), b.samples.size()), out);
    const size_t rest = std::max(a.samples.size(), b.samples.size());
    if (a.samples.size() < rest) a.samples.resize(rest, 0.0f);
    if (b.samples.size() < rest) b.samples.resize(rest, 0.0f);
    mixFront(rest, out);
    return out;
}

void AudioMixer::padSide(Side side, size_t count) {
    Pending& p = sides_[side];
    p.samples.insert(p.samples.end(), count, 0.0f);
    if (!p.started) p.padded += count;
}

void AudioMixer::mixFront(size_t count, std::vector<float>& out) {
    Pending& a = sides_[kSystem];
    Pending& b = sides_[kMicrophone];
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) out.push_back(std::clamp(a.samples[i] + b.samples[i], -1.0f, 1.0f));
    dropFront(a, count);
    dropFront(b, count);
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
