// ctest-label: asr
// Diarizer geometry presets and validation, and speaker segments from frame probabilities.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "korvel/asr/component_config.h"
#include "korvel/asr/diar_segments.h"

namespace {

using korvel::asr::DiarGeometry;
using korvel::asr::DiarSegment;
using korvel::asr::DiarSegmentationCfg;
using korvel::asr::diar_segments_from_probs;

std::string error_of(const DiarGeometry& g) {
    try {
        g.validate(4, 3, 5000);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(DiarGeometry, PresetsAreExactNames) {
    const DiarGeometry o = DiarGeometry::preset("offline");
    EXPECT_EQ(std::vector<int>({o.spkcache_len, o.fifo_len, o.chunk_len, o.spkcache_update_period, o.chunk_left_context,
                                o.chunk_right_context}),
              std::vector<int>({312, 100, 100, 100, 0, 0}));
    EXPECT_EQ(DiarGeometry::preset("streaming").validate(4, 3, 5000), 260);
    EXPECT_EQ(DiarGeometry::preset("offline").validate(4, 3, 5000), 512);
    for (const char* name : {"Streaming", ""}) {
        try {
            DiarGeometry::preset(name);
            ADD_FAILURE() << name;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()),
                      "unknown diarizer geometry preset '" + std::string(name) + "' (expected streaming | offline)");
        }
    }
}

TEST(DiarGeometry, ValidationReportsTheFirstFailingCheck) {
    DiarGeometry g = DiarGeometry::preset("streaming");
    auto with = [&](auto change) {
        DiarGeometry c = g;
        change(c);
        return error_of(c);
    };
    EXPECT_EQ(with([](DiarGeometry& c) {
                  c.chunk_len = 0;
                  c.spkcache_update_period = 0;
                  c.fifo_len = -1;
              }),
              "diar geometry: chunk_len must be >= 1 (got 0)");
    EXPECT_EQ(with([](DiarGeometry& c) { c.spkcache_update_period = -2; }),
              "diar geometry: spkcache_update_period must be >= 1 (got -2)");
    EXPECT_EQ(with([](DiarGeometry& c) { c.chunk_right_context = -1; }), "diar geometry: fifo_len and contexts must be >= 0");
    EXPECT_EQ(with([](DiarGeometry& c) { c.spkcache_len = 15; }),
              "diar geometry: spkcache_len must be >= (1 + sil_frames_per_spk) * n_spk = 16 (got 15)");
    EXPECT_EQ(with([](DiarGeometry& c) { c.fifo_len = 4841; }),
              "diar geometry: total sequence length 5021 exceeds the encoder rel-pos table (5000)");
    EXPECT_EQ(with([](DiarGeometry&) {}), "");
}

std::string show(const std::vector<DiarSegment>& segs) {
    std::string s;
    char buf[64];
    for (const auto& seg : segs) {
        std::snprintf(buf, sizeof buf, "%d[%.3f,%.3f] ", seg.speaker, seg.start_s, seg.end_s);
        s += buf;
    }
    return s;
}

DiarSegmentationCfg cfg(double min_on = 0.0, double min_off = 0.0, double pad_on = 0.0, double pad_off = 0.0) {
    DiarSegmentationCfg c;
    c.onset = 0.641f;
    c.offset = 0.561f;
    c.pad_onset = pad_on;
    c.pad_offset = pad_off;
    c.min_duration_on = min_on;
    c.min_duration_off = min_off;
    return c;
}

TEST(DiarSegments, HysteresisMergingPaddingAndMinimumDurations) {
    const std::vector<float> falling = {0.7f, 0.7f, 0.6f, 0.5f, 0.5f};
    EXPECT_EQ(show(diar_segments_from_probs(falling.data(), 5, 1, 0.08, cfg())), "0[0.000,0.240] ");

    // 0.4 s on, 0.2 s off, 0.4 s on (frames of 0.08 s: 5 on, 2.5 -> use 0.1 s frames).
    std::vector<float> gap = {0.9f, 0.9f, 0.9f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f, 0.9f, 0.1f};
    EXPECT_EQ(show(diar_segments_from_probs(gap.data(), 11, 1, 0.1, cfg(0.0, 0.296))), "0[0.000,1.000] ");
    EXPECT_EQ(show(diar_segments_from_probs(gap.data(), 11, 1, 0.1, cfg())), "0[0.000,0.400] 0[0.600,1.000] ");
    EXPECT_EQ(show(diar_segments_from_probs(gap.data(), 11, 1, 0.1, cfg(0.511))), "");

    // Active to the last frame: ends at n x spf without pad_offset; starts are padded but not below 0.
    const std::vector<float> tail = {0.1f, 0.1f, 0.9f, 0.9f};
    EXPECT_EQ(show(diar_segments_from_probs(tail.data(), 4, 1, 0.08, cfg(0.0, 0.0, 0.5, 0.3))), "0[0.000,0.320] ");

    // Two channels, sorted by start.
    const std::vector<float> two = {0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f, 0.1f};
    EXPECT_EQ(show(diar_segments_from_probs(two.data(), 4, 2, 0.1, cfg())), "1[0.000,0.200] 0[0.200,0.400] ");

    EXPECT_TRUE(diar_segments_from_probs(two.data(), 0, 2, 0.1, cfg()).empty());
    EXPECT_TRUE(diar_segments_from_probs(two.data(), 4, 0, 0.1, cfg()).empty());
}

}  // namespace
