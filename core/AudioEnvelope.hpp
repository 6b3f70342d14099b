#pragma once

#include <cstdint>

namespace quorvel::AudioEnvelope {

// Gain of a linear fade-in over the first `fadeFrames` frames and fade-out over the last ones of
// a sound `total` frames long: 0 on the first and last frame and outside the sound, 1 from
// `fadeFrames` frames away from both ends, and 1 throughout when there is no fade.
float edgeGain(std::int64_t sample, std::int64_t total, std::int64_t fadeFrames);

}  // namespace quorvel::AudioEnvelope
