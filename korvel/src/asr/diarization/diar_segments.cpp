#include "korvel/asr/diar_segments.h"

#include <algorithm>

namespace korvel::asr {

std::vector<DiarSegment> diar_segments_from_probs(const float* probs, long long n_frames, int n_spk,
                                                  double spf, const DiarSegmentationCfg& cfg) {
    std::vector<DiarSegment> out;
    if (n_spk < 1 || n_frames < 1) return out;
    const double total = spf * double(n_frames);
    for (int s = 0; s < n_spk; ++s) {
        std::vector<DiarSegment> raw;
        bool active = false;
        long long start = 0;
        for (long long j = 0; j < n_frames; ++j) {
            const float p = probs[size_t(j) * size_t(n_spk) + size_t(s)];
            if (!active) {
                if (p > cfg.onset) {
                    active = true;
                    start = j;
                }
            } else if (p < cfg.offset) {
                raw.push_back({std::max(double(start) * spf - cfg.pad_onset, 0.0),
                               std::min(double(j) * spf + cfg.pad_offset, total), s});
                active = false;
            }
        }
        if (active) raw.push_back({std::max(double(start) * spf - cfg.pad_onset, 0.0), total, s});
        std::vector<DiarSegment> merged;
        for (const DiarSegment& seg : raw) {
            if (!merged.empty() && seg.start_s - merged.back().end_s < cfg.min_duration_off) {
                merged.back().end_s = std::max(merged.back().end_s, seg.end_s);
            } else {
                merged.push_back(seg);
            }
        }
        for (const DiarSegment& seg : merged)
            if (seg.end_s - seg.start_s >= cfg.min_duration_on) out.push_back(seg);
    }
    std::sort(out.begin(), out.end(), [](const DiarSegment& a, const DiarSegment& b) { return a.start_s < b.start_s; });
    return out;
}

}  // namespace korvel::asr
