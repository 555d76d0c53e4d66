#pragma once

#include <QString>
#include <variant>
#include <vector>

#include "ZuvuruvUdar/CapturedSegment.h"
#include "ZuvuruvUdar/LiveAudioEvent.h"

// What capture hands to the application, in order, through one stream per capture.
struct AudioCaptureEvent {
    // A batch of live utterance events, in order.
    struct Live {
        std::vector<LiveAudioEvent> events;
        bool operator==(const Live&) const = default;
    };
    // A finished voiced segment; it follows the Ended(keep: true) live event with the same id.
    using Segment = CapturedSegment;
    // An input level reading (0 to 1) every 100 ms of audio, with the seconds captured so far.
    struct Meter {
        float level = 0;
        double duration = 0;
        bool operator==(const Meter&) const = default;
    };
    // A failure during capture; key is an interface text key (for example "capture.systemAudioUnavailable").
    struct Error {
        QString key;
        bool operator==(const Error&) const = default;
    };
    // The platform refused the screen-capture permission. Never produced on Linux; kept so that the
    // pipeline handles the same events everywhere.
    struct ScreenPermissionDenied {
        bool operator==(const ScreenPermissionDenied&) const = default;
    };
    // The end of the stream: the last event of a capture, after every other event.
    struct Finished {
        bool operator==(const Finished&) const = default;
    };

    std::variant<Live, Segment, Meter, Error, ScreenPermissionDenied, Finished> value;

    bool operator==(const AudioCaptureEvent&) const = default;
};
