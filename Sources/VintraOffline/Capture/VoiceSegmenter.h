#pragma once

#include <QUuid>
#include <deque>
#include <functional>
#include <span>
#include <variant>
#include <vector>

#include "Capture/SegmenterConfig.h"
#include "ZuvuruvUdar/CapturedSegment.h"
#include "ZuvuruvUdar/LiveAudioEvent.h"

// Cuts a 16 kHz mono stream into voiced utterances. Pure: it sees only the samples it is given, so live
// capture and imported buffers are segmented alike, and every boundary can be tested on generated audio.
//
// A 20 ms frame is voiced when its RMS reaches the threshold. The first voiced frame opens an utterance
// (with the pre-roll before it); 700 ms of unvoiced frames, a 30 s cut or finish() close it. A closed
// utterance with at least 0.5 s of voiced frames is kept and becomes a segment.
class VoiceSegmenter {
  public:
    // Live events and kept segments, in the order they happened.
    using Output = std::variant<LiveAudioEvent, CapturedSegment>;
    using IdSource = std::function<QUuid()>;

    explicit VoiceSegmenter(SegmenterConfig config, IdSource ids = {});

    // Feeds samples; returns what they completed.
    std::vector<Output> push(std::span<const float> samples);

    // Closes an open utterance (the partial frame included) by the same keep rule.
    std::vector<Output> finish();

    // Segments a whole buffer at once (imports).
    static std::vector<CapturedSegment> segmentAll(std::span<const float> samples, SegmenterConfig config,
                                                   IdSource ids = {});

    bool inUtterance() const { return open_; }

  private:
    void processFrame(std::span<const float> frame, std::vector<Output>& out);
    void begin(std::vector<Output>& out);
    void close(std::vector<Output>& out);
    void emitAudio(std::vector<Output>& out, bool all);

    SegmenterConfig config_;
    IdSource ids_;
    std::vector<float> partial_;  // samples of the frame being filled
    std::deque<float> preRoll_;   // the last samples before an onset
    uint64_t consumed_ = 0;       // samples processed as whole frames so far

    bool open_ = false;
    QUuid id_;
    std::vector<float> utterance_;
    uint64_t utteranceStart_ = 0;  // sample index of utterance_[0]
    size_t sentSamples_ = 0;       // utterance samples already sent as live audio
    int voicedSamples_ = 0;
    int unvoicedRun_ = 0;
};
