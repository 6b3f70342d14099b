#pragma once

#include <cmath>
#include <cstdint>

#include "core/FrameRate.hpp"

namespace quorvel::audio {

// Every node, the mixer and every output stream run at the system's one frame rate.
inline constexpr std::uint32_t channelCount = 2;

// Host clock of the engine: the sample time of the output, counted in frames since the engine
// was created. It only advances while the engine renders, so a manual output makes it advance
// exactly with the frames a test renders.
using HostTime = std::int64_t;

// Host ticks (frames) of a duration in seconds, rounded to the nearest frame.
inline constexpr HostTime hostTicks(double seconds) {
    return static_cast<HostTime>(seconds * frameRate + (seconds >= 0 ? 0.5 : -0.5));
}

// A point in time seen from a node: the engine host time and the node's own sample time
// (player time counts frames since the node's start time; negative before it).
struct AudioTime {
    HostTime hostTime = 0;
    std::int64_t sampleTime = 0;
    double sampleRate = frameRate;
};

}  // namespace quorvel::audio
