/*
 * Turns a frame's distance from the nearer end of a sound into a linear gain, keeping no state.
 */
#include "core/AudioEnvelope.hpp"

#include <algorithm>

namespace quorvel::AudioEnvelope {

float edgeGain(std::int64_t sample, std::int64_t total, std::int64_t fadeFrames) {
    if (total <= 0 || sample < 0 || sample >= total) {
        return 0;
    }
    if (fadeFrames <= 0) {
        return 1;
    }
    // With total 100 and fadeFrames 10, sample 95 is 4 frames from the last: gain 0.4.
    const std::int64_t distance = std::min(sample, total - 1 - sample);
    const double gain = static_cast<double>(distance) / static_cast<double>(fadeFrames);
    return static_cast<float>(std::min(gain, 1.0));
}

}  // namespace quorvel::AudioEnvelope
