#include "SpokenLatency.h"

#include <cmath>
#include <cstdio>

#include "BenchTiming.h"
#include "RealSpeech.h"

namespace korvel_bench {

namespace {

constexpr double kSamplesPerMs = 16.0;
constexpr int kAudible = 33;  // -60 dBFS of 16-bit audio
constexpr double kLongSentenceMs = 800.0;

}  // namespace

SpokenStream spoken_stream(size_t first, size_t count, size_t silence) {
    const std::vector<korvel_test::real::Utterance> held = korvel_test::real::read_held_out();
    SpokenStream s;
    for (size_t k = 0; k < count; ++k) {
        const std::vector<int16_t> one = korvel_test::real::synthesise(held[(first + k) % held.size()]);
        size_t on = 0, end = one.size();
        while (on < one.size() && std::abs(int(one[on])) < kAudible) ++on;
        while (end > on && std::abs(int(one[end - 1])) < kAudible) --end;
        s.onsets.push_back(s.pcm.size() + on);
        s.ends.push_back(s.pcm.size() + end);
        s.pcm.insert(s.pcm.end(), one.begin(), one.end());
        s.pcm.insert(s.pcm.end(), silence, int16_t(0));
    }
    return s;
}

void LatencyFigures::add(const SpokenStream& stream, const std::vector<CaptionEvent>& events) {
    size_t at = 0;
    for (size_t u = 0; u < stream.onsets.size(); ++u) {
        const double onset = double(stream.onsets[u]) / kSamplesPerMs;
        const double end = double(stream.ends[u]) / kSamplesPerMs;
        // A sentence without a final (nothing heard) must not take the next one's captions.
        const double next = u + 1 < stream.onsets.size() ? double(stream.onsets[u + 1]) / kSamplesPerMs : 1e300;
        while (at < events.size() && events[at].ms < onset) ++at;
        std::vector<double> partials;
        for (; at < events.size() && !events[at].final && events[at].ms < next; ++at) partials.push_back(events[at].ms);
        if (at < events.size() && events[at].final) ++at;  // the sentence's final
        ++sentences;
        const bool is_long = end - onset >= kLongSentenceMs;
        long_sentences += is_long ? 1 : 0;
        if (partials.empty()) continue;
        long_with_partial += is_long ? 1 : 0;
        first_partial_ms.push_back(partials.front() - onset);
        for (size_t i = 1; i < partials.size() && partials[i] <= end; ++i) gap_ms.push_back(partials[i] - partials[i - 1]);
    }
}

std::string LatencyFigures::summary() const {
    char line[320];
    std::snprintf(line, sizeof line,
                  "onset to first partial p50 %6.0f ms  p99 %6.0f ms (%zu of %zu sentences)  "
                  "sentences of 0.8 s+ with a partial before their final %zu/%zu  partial gap p50 %5.0f ms",
                  percentile(first_partial_ms, 0.5), percentile(first_partial_ms, 0.99), first_partial_ms.size(),
                  sentences, long_with_partial, long_sentences, percentile(gap_ms, 0.5));
    return line;
}

}  // namespace korvel_bench
