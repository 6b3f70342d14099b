#include "core/StemBufferPolicy.hpp"

#include <algorithm>
#include <cmath>

#include "core/FrameRate.hpp"

namespace quorvel::StemBufferPolicy {
namespace {

// "The end" of a song is within one frame of its duration.
constexpr double oneFrame = 1.0 / frameRate;
constexpr double startLead = 2.0;
constexpr double returnLead = 0.5;

}  // namespace

std::int64_t contiguousEnd(std::span<const FrameRange> ranges) {
    std::int64_t end = 0;
    for (const auto& [start, stop] : ranges) {
        if (start != end || start >= stop) {
            break;
        }
        end = stop;
    }
    return end;
}

bool canStart(double position, double readyEnd, double duration) {
    if (!std::isfinite(position) || !std::isfinite(readyEnd) || !std::isfinite(duration)) {
        return false;
    }
    if (!(position >= 0 && position < duration) || !(position < readyEnd)) {
        return false;
    }
    return readyEnd >= duration - oneFrame || readyEnd - position >= startLead;
}

bool mustReturnToOriginal(double position, double scheduledEnd, double duration) {
    // Comparisons with NaN are false, which gives false as wanted.
    return scheduledEnd - position < returnLead && scheduledEnd < duration - oneFrame;
}

bool fallsBehind(double position, double readyEnd, double duration, double nextPieceIn) {
    if (!std::isfinite(position) || !std::isfinite(readyEnd) || !std::isfinite(duration) ||
        !std::isfinite(nextPieceIn)) {
        return false;
    }
    if (readyEnd >= duration - oneFrame || !(position >= 0 && position < readyEnd)) {
        return false;
    }
    // The hand-back comes once less than returnLead lies ahead (mustReturnToOriginal).
    return position + std::max(0.0, nextPieceIn) > readyEnd - returnLead;
}

}  // namespace quorvel::StemBufferPolicy
