/*
 * Checks the decoding of 16-bit half-precision patterns into float, mostly by comparing bits
 * instead of values. A few fixed patterns come first, two of them at compile time, then NaN
 * patterns, then a loop over all 65,536 patterns against a second computation through ldexp.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/HalfPrecision.hpp"

namespace quorvel {
namespace {

// Bits tell -0.0f from 0.0f, which == treats as equal, and allow NaNs to be compared, which ==
// never finds equal.
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// These two lines also require decode to stay usable in constant expressions; otherwise the build
// fails, not the test run.
static_assert(HalfPrecision::decode(0x3C00) == 1.0f);
static_assert(HalfPrecision::decode(0x0001) == 0x1p-24f);

TEST(HalfPrecisionTest, KnownValues) {
    struct Case {
        std::uint16_t bits;
        float expected;
    };
    const Case cases[] = {
        {0x3C00, 1.0f},
        {0xC000, -2.0f},
        {0x7BFF, 65504.0f},
        {0x0001, 0x1p-24f},
        {0x03FF, 1023 * 0x1p-24f},
        {0x0200, 0x1p-15f},
        {0x0400, 0x1p-14f},  // smallest normal
        {0x3555, 0x1.554p-2f},
        {0x0000, 0.0f},
        {0x8000, -0.0f},
        {0x7C00, std::numeric_limits<float>::infinity()},
        {0xFC00, -std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(bitsOf(HalfPrecision::decode(c.bits)), bitsOf(c.expected));
    }
}

TEST(HalfPrecisionTest, NotANumberKeepsItsPayloadAndQuietBit) {
    EXPECT_TRUE(std::isnan(HalfPrecision::decode(0x7E00)));
    // The ten fraction bits move up by 13 places, so the quiet bit 0x200 lands on float's quiet
    // bit 0x400000, and a payload of 1 becomes 0x2000.
    EXPECT_EQ(bitsOf(HalfPrecision::decode(0x7E00)), 0x7FC00000u);  // quiet
    EXPECT_EQ(bitsOf(HalfPrecision::decode(0xFE00)), 0xFFC00000u);
    EXPECT_EQ(bitsOf(HalfPrecision::decode(0x7C01)), 0x7F802000u);  // signalling stays signalling
    EXPECT_EQ(bitsOf(HalfPrecision::decode(0x7FFF)), 0x7FFFE000u);
}

// Every pattern against values computed independently with ldexp in double precision.
TEST(HalfPrecisionTest, EveryPatternDecodesExactly) {
    // The counter is wider than the pattern: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (std::uint32_t pattern = 0; pattern <= 0xFFFF; ++pattern) {
        const auto bits = static_cast<std::uint16_t>(pattern);
        const bool negative = (bits & 0x8000) != 0;
        const int exponent = (bits >> 10) & 0x1F;
        const int fraction = bits & 0x3FF;
        const float decoded = HalfPrecision::decode(bits);
        ASSERT_EQ(std::signbit(decoded), negative) << pattern;
        if (exponent == 31) {
            if (fraction == 0) {
                ASSERT_TRUE(std::isinf(decoded)) << pattern;
            } else {
                ASSERT_TRUE(std::isnan(decoded)) << pattern;
                const std::uint32_t payload = bitsOf(decoded) & 0x7FFFFFu;
                ASSERT_EQ(payload, static_cast<std::uint32_t>(fraction) << 13) << pattern;
            }
            continue;
        }
        // Exponent 0 has no implicit leading bit, so 0x0001 is 1 * 2^-24. Otherwise 1024 is added:
        // 0x3C00 has exponent 15 and fraction 0, giving 1024 * 2^-10 = 1.
        const double magnitude =
            exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(1024 + fraction, exponent - 25);
        const double value = negative ? -magnitude : magnitude;
        // Every binary16 value is exact in binary32, so the narrowing does not round.
        const auto expected = static_cast<float>(value);
        ASSERT_EQ(static_cast<double>(expected), value) << pattern;
        ASSERT_EQ(bitsOf(decoded), bitsOf(expected)) << pattern;
    }
}

}  // namespace
}  // namespace quorvel
