#include "Capture/AudioMixer.h"

#include <algorithm>
#include <limits>

AudioMixer::AudioMixer(int64_t maxLagNanos) : maxLag_(maxLagNanos) {}

void AudioMixer::push(Side side, std::span<const float> samples, int64_t now) {
    Pending& p = sides_[side];
    size_t skip = static_cast<size_t>(std::min<uint64_t>(p.debt, samples.size()));
    p.debt -= skip;
    if (skip == samples.size()) return;
    p.samples.insert(p.samples.end(), samples.begin() + static_cast<ptrdiff_t>(skip), samples.end());
    p.arrivals.emplace_back(now, samples.size() - skip);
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
    if (!p.ended) p.debt += count;
}

void AudioMixer::mixFront(size_t count, std::vector<float>& out) {
    Pending& a = sides_[kSystem];
    Pending& b = sides_[kMicrophone];
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) out.push_back(std::clamp(a.samples[i] + b.samples[i], -1.0f, 1.0f));
    a.samples.erase(a.samples.begin(), a.samples.begin() + static_cast<ptrdiff_t>(count));
    b.samples.erase(b.samples.begin(), b.samples.begin() + static_cast<ptrdiff_t>(count));
    for (Pending* p : {&a, &b}) {
        size_t left = count;
        while (left > 0 && !p->arrivals.empty()) {
            auto& front = p->arrivals.front();
            const size_t used = std::min(left, front.second);
            front.second -= used;
            left -= used;
            if (front.second == 0) p->arrivals.pop_front();
        }
    }
}
