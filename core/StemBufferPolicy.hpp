#pragma once

#include <cstdint>
#include <span>
#include <utility>

// When the progressively produced instrumental may take over from the full song and when it must
// hand back. Frames at the frame rate; times in seconds.
namespace quorvel::StemBufferPolicy {

// One produced piece: (start frame, end frame), end exclusive.
using FrameRange = std::pair<std::int64_t, std::int64_t>;

// Frame up to which the pieces, in the order given, join up from frame 0. The walk stops at the
// first gap, overlap, or empty or reversed piece; pieces are not sorted first.
std::int64_t contiguousEnd(std::span<const FrameRange> ranges);

// Whether the instrumental may start at `position`: it must be ready beyond the position and
// either to the song's end or at least 2 s ahead. False for any non-finite value.
bool canStart(double position, double readyEnd, double duration);

// Whether less than 0.5 s is scheduled ahead while the scheduled part does not reach the song's
// end. False when any value is NaN.
bool mustReturnToOriginal(double position, double scheduledEnd, double duration);

}  // namespace quorvel::StemBufferPolicy
