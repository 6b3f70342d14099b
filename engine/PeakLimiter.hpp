#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/FrameRate.hpp"

namespace quorvel::audio {

// Look-ahead peak limiter for a stereo pair. The signal is delayed by `lookahead` frames; the
// gain for each frame is the box average, over the look-ahead window, of an envelope that never
// exceeds the gain any frame of that window needs, so no output sample exceeds the ceiling and
// the gain glides down before a peak instead of snapping. Signals that stay below the ceiling pass
// bit for bit (only delayed). Render thread only; no allocation after construction.
class PeakLimiter {
public:
    static constexpr std::size_t lookahead = 64;  // 1.45 ms at 44.1 kHz
    // Frames by which the output trails the input.
    static constexpr std::size_t latencyFrames = lookahead + 1;

    explicit PeakLimiter(float ceiling, double releaseSeconds = 0.05, double sampleRate = frameRate);

    // Processes n frames in place.
    void process(float* left, float* right, std::size_t n) noexcept;
    void reset() noexcept;

    float ceiling() const noexcept { return ceiling_; }
    // Gain applied to the most recent output frame (1 = untouched).
    float currentGain() const noexcept { return lastGain_; }

private:
    static constexpr std::size_t window = lookahead + 1;

    float ceiling_;
    float releaseCoefficient_;
    // Delay line of the signal.
    std::array<float, window> delayLeft_{};
    std::array<float, window> delayRight_{};
    // Monotonic queue of (frame, required gain) for the sliding minimum.
    std::array<std::uint64_t, window + 2> minFrames_{};
    std::array<float, window + 2> minValues_{};
    std::size_t minHead_ = 0;
    std::size_t minSize_ = 0;
    // Envelope history for the box average.
    std::array<float, window> envelope_{};
    double envelopeSum_ = 0.0;
    float lastEnvelope_ = 1.0f;
    float lastGain_ = 1.0f;
    std::uint64_t frame_ = 0;
};

}  // namespace quorvel::audio
