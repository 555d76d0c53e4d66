// An uploaded WAV file, read where the request holds it. Its layout is checked once; its frames are then
// handed out as short mono slices, so no whole copy of the audio is made here (the recogniser's, at its
// own rate, is the only one).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "korvel/wav_format.h"

namespace inference {

class UploadAudio {
  public:
    static constexpr uint64_t kSliceFrames = 16384;

    // Throws BackendError 400 "INVALID_AUDIO" when the bytes are not a WAV file of a layout the shared
    // parser reads. A file with a format and no data chunk holds no frames. `wav` must outlive this.
    explicit UploadAudio(std::string_view wav);

    uint64_t frames() const { return format_.frames(); }
    // As stored: the recogniser refuses a rate it cannot take, with its own text.
    int sampleRate() const { return static_cast<int>(format_.sample_rate); }

    // Calls `slice` with the frames mixed to mono, in order, at most kSliceFrames at a time.
    void forEachSlice(const std::function<void(const float* mono, size_t frames)>& slice) const;

  private:
    std::string_view wav_;
    korvel::audio::WavFormat format_;
};

}  // namespace inference
