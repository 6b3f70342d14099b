#pragma once

#include <cstdint>

#include "core/FrameRate.hpp"

// Position arithmetic of the transport: seconds in double precision, frames at the frame rate.
namespace quorvel::TransportMath {

inline constexpr double oneFrame = 1.0 / frameRate;
// File players fade over 3 ms at every transport change.
inline constexpr double fileFade = 0.003;

// The output level of a volume preference: kept within 0...1, NaN gives 0.
float outputLevel(float volume);

// Where play() starts: the position, or 0 at or past the end.
double playStart(double position, double duration);

// Where seek(to:) lands: within [0, duration - one frame]; a NaN target gives 0.
double seekTarget(double target, double duration);

// The first frame the full song is scheduled from: t in frames truncated toward zero, kept within
// the file (a file of n frames starts at most at frame n - 1).
std::int64_t startFrame(double t, std::int64_t fileLength);

// Direct path: the file player's time kept within [0, duration].
double directPosition(double currentTime, double duration);

// Engine path: the node's played samples after the start offset, kept within [0, duration].
double enginePosition(double sampleTime, double sampleRate, double offset, double duration);

}  // namespace quorvel::TransportMath
