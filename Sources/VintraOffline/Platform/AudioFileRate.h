#pragma once
// The sample rates an audio file may have to be imported or played. Far below them a few kilobytes
// would stand for hours of audio once converted to 16 kHz (and fill the disk as such); far above them no
// recording is made.
#include <cstdint>

inline constexpr uint32_t minAudioFileRate = 8000;
inline constexpr uint32_t maxAudioFileRate = 384000;

constexpr bool acceptedAudioFileRate(uint64_t rate) {
    return rate >= minAudioFileRate && rate <= maxAudioFileRate;
}
