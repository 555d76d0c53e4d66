#pragma once

#include <QUuid>
#include <vector>

// One voiced utterance that capture kept for recognition: 16 kHz mono float samples.
struct CapturedSegment {
    QUuid id;                    // the utterance id of the live events
    std::vector<float> samples;  // 16 kHz mono, pre-roll included
    double offset = 0;           // seconds from the start of the capture to the first sample
    double duration = 0;         // samples.size() / 16000

    bool operator==(const CapturedSegment&) const = default;
};
