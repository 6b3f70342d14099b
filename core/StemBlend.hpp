#pragma once

#include <span>

namespace quorvel::StemBlend {

// Crossfades the head of a new block with the tail of the previous one over the shorter length n:
// into[i] = w * into[i] + (1 - w) * previous[i] with w = (i + 1) / (n + 1). The weights never
// reach 0 or 1; elements of `into` from n on are untouched.
void blendHead(std::span<const float> previous, std::span<float> into);

}  // namespace quorvel::StemBlend
