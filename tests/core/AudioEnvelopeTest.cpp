/*
 * Checks the gain that AudioEnvelope::edgeGain gives a frame from its position, the sound's length
 * and the fade length. A table covers the ramps, missing fades, empty sounds and extreme integers,
 * and a sweep covers a sound too short for two full fades.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "core/AudioEnvelope.hpp"

namespace quorvel {
namespace {

TEST(AudioEnvelopeTest, LinearFadeAtBothEnds) {
    struct Case {
        std::int64_t sample;
        std::int64_t total;
        std::int64_t fade;
        float expected;
    };
    // The gain is the distance to the nearer end divided by the fade, capped at 1. With 1000
    // frames the last is 999, so frame 889 is 110 away and gets 110/220 = 0.5. For the minimum
    // int64 sample, total - 1 - sample would overflow, so positions before the start need
    // rejecting first.
    const Case cases[] = {
        {0, 1000, 220, 0.0f},
        {110, 1000, 220, 0.5f},
        {220, 1000, 220, 1.0f},
        {999, 1000, 220, 0.0f},
        {1000, 1000, 220, 0.0f},
        {779, 1000, 220, 1.0f},
        {889, 1000, 220, 0.5f},
        {500, 1000, 220, 1.0f},
        {-1, 1000, 220, 0.0f},
        {1, 1000, 220, static_cast<float>(1.0 / 220)},
        {998, 1000, 220, static_cast<float>(1.0 / 220)},
        {0, 1, 220, 0.0f},  // a one-frame sound is both its first and last frame
        // no fade: 1 inside the sound, 0 outside
        {0, 1000, 0, 1.0f},
        {999, 1000, -5, 1.0f},
        {1000, 1000, 0, 0.0f},
        {-1, 1000, 0, 0.0f},
        // no sound: 0 everywhere
        {0, 0, 220, 0.0f},
        {0, -10, 0, 0.0f},
        {-5, -10, 220, 0.0f},
        {std::numeric_limits<std::int64_t>::max() - 1, std::numeric_limits<std::int64_t>::max(), 220, 0.0f},
        {std::numeric_limits<std::int64_t>::min(), 1000, 220, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sample) + " of " + std::to_string(c.total) + " fade " +
                     std::to_string(c.fade));
        EXPECT_EQ(AudioEnvelope::edgeGain(c.sample, c.total, c.fade), c.expected);
    }
}

TEST(AudioEnvelopeTest, SoundShorterThanTwoFadesNeverReachesFullGain) {
    // With 301 frames the middle one is 150, equally far from both ends, so the peak is 150/220,
    // about 0.68.
    constexpr std::int64_t total = 301;
    float highest = 0;
    for (std::int64_t sample = 0; sample < total; ++sample) {
        const float gain = AudioEnvelope::edgeGain(sample, total, 220);
        EXPECT_GE(gain, 0.0f);
        EXPECT_EQ(gain, AudioEnvelope::edgeGain(total - 1 - sample, total, 220)) << "symmetric at " << sample;
        highest = std::max(highest, gain);
    }
    EXPECT_LT(highest, 1.0f);
    EXPECT_EQ(AudioEnvelope::edgeGain(150, total, 220), static_cast<float>(150.0 / 220));
    EXPECT_EQ(highest, static_cast<float>(150.0 / 220));
}

}  // namespace
}  // namespace quorvel
