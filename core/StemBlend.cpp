/*
 * Mixes the start of one sample block with another in place, along a linear ramp: over three
 * samples the new block weighs 0.25, 0.5 and 0.75.
 */
#include "core/StemBlend.hpp"

#include <algorithm>
#include <cstddef>

namespace quorvel::StemBlend {

void blendHead(std::span<const float> previous, std::span<float> into) {
    const std::size_t count = std::min(previous.size(), into.size());
    if (count == 0) {
        return;
    }
    // Weights in single precision, as the blocks themselves are.
    const auto steps = static_cast<float>(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const float weight = static_cast<float>(i + 1) / steps;
        into[i] = weight * into[i] + (1 - weight) * previous[i];
    }
}

}  // namespace quorvel::StemBlend
