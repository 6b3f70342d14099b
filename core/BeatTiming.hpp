#pragma once

#include <optional>
#include <span>

// Tempo and strongest beat phase of a block of stereo samples, and the beat grid they define.
namespace quorvel::BeatTiming {

struct Estimate {
    // 6000 / lag for a whole lag of 33 to 100 analysis frames: 60 to 181.8 beats per minute.
    double bpm = 0;
    // Seconds from the block's first sample to the first beat of the strongest phase; a whole
    // number of hundredths, below the beat period.
    double anchor = 0;

    friend bool operator==(const Estimate&, const Estimate&) = default;
};

// None when the block is shorter than 800 analysis frames (8 s), has no rises in level, or shows
// no periodicity above the acceptance score. Only the shorter channel's length counts.
std::optional<Estimate> estimate(std::span<const float> left, std::span<const float> right,
                                 double sampleRate);

// First beat at or after `after` on the grid through `anchor` with period 60 / bpm; `after`
// itself when bpm is not a positive finite number.
double nextBeat(double after, double bpm, double anchor);

}  // namespace quorvel::BeatTiming
