#pragma once

#include <bit>
#include <cstdint>

namespace quorvel::HalfPrecision {

// Exact value of an IEEE 754 binary16 bit pattern as a 32-bit float. The result's bits are built
// directly, so NaN payloads (the quiet bit included) survive and no rounding mode is involved.
constexpr float decode(std::uint16_t bits) {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    const std::uint32_t mantissa = bits & 0x3FFu;
    std::uint32_t result = sign;
    if (exponent == 0x1F) {
        result |= 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        result |= ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // Subnormal f * 2^-24: normalise around the highest set bit k.
        const auto highest = static_cast<std::uint32_t>(std::bit_width(mantissa) - 1);
        const std::uint32_t below = mantissa & ~(1u << highest);
        result |= ((103 + highest) << 23) | (below << (23 - highest));
    }
    return std::bit_cast<float>(result);
}

}  // namespace quorvel::HalfPrecision
