/*
 * Stateless conversions that keep volume, seek, start and playback positions inside what a song or
 * file allows.
 */
#include "playback/player/TransportMath.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::TransportMath {

float outputLevel(float volume) { return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

double playStart(double position, double duration) { return position < duration ? position : 0.0; }

double seekTarget(double target, double duration) {
    const double t = std::isnan(target) ? 0.0 : std::max(0.0, target);
    // The inner max keeps the upper limit at 0 for a song shorter than one frame, where duration -
    // oneFrame is negative.
    return std::min(std::max(0.0, duration - oneFrame), t);
}

std::int64_t startFrame(double t, std::int64_t fileLength) {
    const double frames = std::trunc(t * frameRate);
    std::int64_t start = 0;
    if (std::isfinite(frames)) {
        // Clamp in double first so out-of-range values never overflow the conversion.
        start = static_cast<std::int64_t>(std::clamp(frames, -1.0, static_cast<double>(fileLength)));
    }
    // With a fileLength of 100, a frame value of 250 becomes 100 above and 99 here; an empty file
    // gives 0.
    return std::clamp<std::int64_t>(start, 0, std::max<std::int64_t>(fileLength - 1, 0));
}

double directPosition(double currentTime, double duration) {
    return std::min(duration, std::max(0.0, currentTime));
}

double enginePosition(double sampleTime, double sampleRate, double offset, double duration) {
    return std::min(duration, std::max(0.0, sampleTime / sampleRate + offset));
}

}  // namespace quorvel::TransportMath
