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

// Whether the instrumental ready up to `readyEnd` is likely to run short while it plays: the next
// piece, expected `nextPieceIn` seconds from now (the playhead moves as fast), would come after
// the player has had to hand back to the full song. False when it is ready to the song's end, when
// the position lies outside the ready part (nothing to keep up with there), and for any
// non-finite value (no pace known).
bool fallsBehind(double position, double readyEnd, double duration, double nextPieceIn);

}  // namespace quorvel::StemBufferPolicy
