#pragma once

#include <cmath>
#include <cstdint>

namespace quorvel::audio {

// The one rate of the whole graph: every node, the mixer and every output stream run at it.
inline constexpr double sampleRate = 44100.0;
inline constexpr std::uint32_t channelCount = 2;

// Host clock of the engine: the sample time of the output, counted in frames since the engine
// was created. It only advances while the engine renders, so a manual output makes it advance
// exactly with the frames a test renders.
using HostTime = std::int64_t;

// Host ticks (frames) of a duration in seconds, rounded to the nearest frame.
inline constexpr HostTime hostTicks(double seconds) {
    return static_cast<HostTime>(seconds * sampleRate + (seconds >= 0 ? 0.5 : -0.5));
}

// A point in time seen from a node: the engine host time and the node's own sample time
// (player time counts frames since the node's start time; negative before it).
struct AudioTime {
    HostTime hostTime = 0;
    bool hostTimeValid = false;
    std::int64_t sampleTime = 0;
    bool sampleTimeValid = false;
    double sampleRate = audio::sampleRate;
};

}  // namespace quorvel::audio
