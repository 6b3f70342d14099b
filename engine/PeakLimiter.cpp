#include "engine/PeakLimiter.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::audio {

PeakLimiter::PeakLimiter(float ceiling, double releaseSeconds, double sampleRate)
    : ceiling_(ceiling),
      releaseCoefficient_(static_cast<float>(1.0 - std::exp(-1.0 / (releaseSeconds * sampleRate)))) {
    reset();
}

void PeakLimiter::reset() noexcept {
    delayLeft_.fill(0.0f);
    delayRight_.fill(0.0f);
    envelope_.fill(1.0f);
    envelopeSum_ = static_cast<double>(window);
    minHead_ = 0;
    minSize_ = 0;
    lastEnvelope_ = 1.0f;
    lastGain_ = 1.0f;
    frame_ = 0;
}

void PeakLimiter::process(float* left, float* right, std::size_t n) noexcept {
    constexpr std::size_t queueCapacity = window + 2;
    // The minimum spans one frame more than the box, so every box entry covers the leaving frame.
    constexpr std::uint64_t span = window + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const float inLeft = left[i];
        const float inRight = right[i];
        const float peak = std::max(std::fabs(inLeft), std::fabs(inRight));
        // A NaN peak fails the comparison and asks for full reduction: silence beats garbage.
        const float required = peak <= ceiling_ ? 1.0f : (std::isfinite(peak) ? ceiling_ / peak : 0.0f);

        // Sliding minimum of the required gain over the last `window` frames.
        while (minSize_ > 0 && minValues_[(minHead_ + minSize_ - 1) % queueCapacity] >= required) --minSize_;
        minFrames_[(minHead_ + minSize_) % queueCapacity] = frame_;
        minValues_[(minHead_ + minSize_) % queueCapacity] = required;
        ++minSize_;
        if (minFrames_[minHead_] + span <= frame_) {
            minHead_ = (minHead_ + 1) % queueCapacity;
            --minSize_;
        }
        const float windowMin = minValues_[minHead_];

        // Envelope: follows reductions at once, recovers with the release time.
        float envelope = lastEnvelope_ + (1.0f - lastEnvelope_) * releaseCoefficient_;
        envelope = std::min(envelope, windowMin);
        // Float steps stall just short of 1; -0.001 dB from unity is unity.
        if (envelope > 0.9999f && windowMin >= 1.0f) envelope = 1.0f;
        lastEnvelope_ = envelope;

        // Box average of the envelope over the window, applied to the frame leaving the delay line.
        const std::size_t slot = static_cast<std::size_t>(frame_ % window);
        envelopeSum_ += static_cast<double>(envelope) - static_cast<double>(envelope_[slot]);
        envelope_[slot] = envelope;
        float gain = static_cast<float>(envelopeSum_ / static_cast<double>(window));
        if (gain > 1.0f) gain = 1.0f;

        const float outLeft = delayLeft_[slot];
        const float outRight = delayRight_[slot];
        delayLeft_[slot] = inLeft;
        delayRight_[slot] = inRight;

        float yl = gain == 1.0f ? outLeft : outLeft * gain;
        float yr = gain == 1.0f ? outRight : outRight * gain;
        // Rounding guard; the gain already keeps the peak under the ceiling.
        yl = yl == yl ? std::clamp(yl, -ceiling_, ceiling_) : 0.0f;
        yr = yr == yr ? std::clamp(yr, -ceiling_, ceiling_) : 0.0f;
        left[i] = yl;
        right[i] = yr;
        lastGain_ = gain;
        ++frame_;

        // Keep the running sum exact over long runs.
        if ((frame_ & 0xFFFF) == 0) {
            double sum = 0.0;
            for (float value : envelope_) sum += value;
            envelopeSum_ = sum;
        }
    }
}

}  // namespace quorvel::audio
