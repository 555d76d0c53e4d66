// An uploaded WAV file turned into what the recogniser takes, read where the request holds it.
#pragma once

#include <string_view>
#include <vector>

namespace inference {

struct UploadAudio {
    std::vector<float> samples;  // mono
    int sampleRate = 0;
};

// The file's frames are mixed to mono and taken to `modelRate` slice by slice, so the audio at the model's
// rate is the only whole copy made of the upload; a rate the resampler does not take stays as it is, for
// the recogniser to refuse with its own text. Throws BackendError 400 "INVALID_AUDIO" when the bytes are
// not a WAV file of a layout the shared parser reads.
UploadAudio decodeUpload(std::string_view wav, int modelRate);

}  // namespace inference
