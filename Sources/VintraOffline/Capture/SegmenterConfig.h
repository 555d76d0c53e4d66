#pragma once

#include <cstddef>

// The constants of voice segmentation. Only the threshold is a user setting (`silenceThreshold`); the
// rest are fixed for capture and imports, and exist here so that tests can drive every boundary.
struct SegmenterConfig {
    static constexpr int kSampleRate = 16000;

    double silenceThreshold = 0.008;   // a frame is voiced when its RMS is at least this
    int frameSamples = 320;            // 20 ms
    int preRollSamples = 4800;         // 300 ms kept before the onset
    int audioChunkSamples = 1600;      // 100 ms per live audio event (3200 bytes)
    int hangoverSamples = 11200;       // 700 ms of unvoiced audio ends an utterance
    int minVoicedSamples = 8000;       // 0.5 s of voiced frames keeps an utterance
    int maxUtteranceSamples = 480000;  // 30 s cut
    int meterSamples = 1600;           // one meter reading per 100 ms

    // The configuration with the user's threshold; a threshold that is not a finite number falls back to
    // the default so that a damaged preference cannot turn segmentation off.
    static SegmenterConfig withThreshold(double threshold);
};
