#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

// Half-open range of frame indices.
struct FrameRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
};

// A block of 44.1 kHz stereo audio: two arrays of equal length, one value per frame.
struct StereoPCM {
    std::vector<float> left;
    std::vector<float> right;

    std::int64_t frameCount() const noexcept { return static_cast<std::int64_t>(left.size()); }

    // The frames of `range` from both arrays; the range must lie within them.
    StereoPCM slice(FrameRange range) const;

    friend bool operator==(const StereoPCM&, const StereoPCM&) = default;
};

}  // namespace quorvel
