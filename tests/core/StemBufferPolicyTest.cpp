/*
 * Checks the decisions for playing a buffer that is still being filled: how far the arrived pieces
 * reach without a break, whether playback can start, whether it must hand back to the original,
 * and whether the next piece will come too late. Pieces are counted in whole frames, while the
 * other tables use seconds. Rows with NaN or infinity expect false.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/StemBufferPolicy.hpp"

namespace quorvel {
namespace {

using StemBufferPolicy::FrameRange;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Length of one frame in seconds at 44.1 kHz, used to probe the tolerance at the end of a song.
constexpr double frame = 1.0 / 44100;

TEST(StemBufferPolicyTest, ContiguousEndWalksPiecesInArrivalOrder) {
    struct Case {
        const char* name;
        std::vector<FrameRange> ranges;
        std::int64_t expected;
    };
    // The walk starts at 0 and goes on only while a piece is not empty and begins exactly where
    // the last one ended. Nothing is sorted or merged: an overlap from 50 to 200 does not extend
    // 100, and {10, 20} after a gap is not picked up although it would fit.
    const Case cases[] = {
        {"empty", {}, 0},
        {"joined", {{0, 100}, {100, 250}}, 250},
        {"gap", {{0, 100}, {120, 200}}, 100},
        {"overlap", {{0, 100}, {50, 200}}, 100},
        {"not from zero", {{10, 20}}, 0},
        {"empty first piece", {{0, 0}, {0, 5}}, 0},
        {"reversed piece", {{0, 100}, {100, 40}, {40, 300}}, 100},
        {"out of order", {{100, 200}, {0, 100}}, 0},
        {"stops at the first break", {{0, 10}, {20, 30}, {10, 20}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StemBufferPolicy::contiguousEnd(c.ranges), c.expected);
    }
}

TEST(StemBufferPolicyTest, CanStart) {
    struct Case {
        double position;
        double readyEnd;
        double duration;
        bool expected;
    };
    // Starting needs a position from 0 up to, but not including, the duration, and either 2 s
    // ready ahead or readiness to within a frame of the end. At 199 of 199.5 s, half a second is
    // enough because nothing more is to come.
    const Case cases[] = {
        {10, 12, 200, true},  // exactly 2 s ahead
        {10, 11.999, 200, false},
        {0, 2, 200, true},
        {199, 199.5, 199.5, true},          // ready to the end
        {199, 199.5 - frame, 199.5, true},  // within one frame of the end
        {199, 199.5 - 2 * frame, 199.5, false},
        {199.5, 200, 199.5, false},  // at the end
        {-0.1, 10, 200, false},
        {10, 10, 200, false},  // nothing ready ahead
        {10, 9, 200, false},
        {nan, 12, 200, false},
        {10, nan, 200, false},
        {10, 12, nan, false},
        {10, inf, 200, false},
        {10, 12, inf, false},
        {-inf, 12, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.readyEnd) + " " +
                     std::to_string(c.duration));
        EXPECT_EQ(StemBufferPolicy::canStart(c.position, c.readyEnd, c.duration), c.expected);
    }
}

TEST(StemBufferPolicyTest, MustReturnToOriginal) {
    struct Case {
        double position;
        double scheduledEnd;
        double duration;
        bool expected;
    };
    // Less than 0.5 s scheduled ahead asks for the return, and exactly 0.5 s does not. A schedule
    // that reaches the end of the song, give or take a frame, never does, however little is left.
    const Case cases[] = {
        {10, 10.4, 200, true},
        {10, 10.5, 200, false},
        {199.8, 200, 200, false},  // reaches the end
        {199.8, 200 - frame / 2, 200, false},
        {199.8, 200 - 2 * frame, 200, true},
        {10, 8, 200, true},  // already past what is scheduled
        {nan, 10, 200, false},
        {10, nan, 200, false},
        {10, 10.2, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.scheduledEnd) + " " +
                     std::to_string(c.duration));
        EXPECT_EQ(StemBufferPolicy::mustReturnToOriginal(c.position, c.scheduledEnd, c.duration), c.expected);
    }
}

// The first piece (0 to 7.5 s) arrives at some playhead position; the next one follows a step later.
TEST(StemBufferPolicyTest, FallsBehindWhenTheNextPieceComesAfterTheHandBack) {
    struct Case {
        const char* name;
        double position, readyEnd, duration, nextPieceIn;
        bool expected;
    };
    // The hand-back falls 0.5 s before the ready end, at 7.0 for 7.5. From 4.0 a piece due in 3.0
    // s arrives at 7.0, just in time; one due in 3.4 s arrives at 7.4, too late. An overdue step
    // counts as arriving now: at 7.1 the hand-back has passed, although 7.1 - 1 would still lie
    // before it.
    const Case cases[] = {
        {"next piece well in time", 3.5, 7.5, 240, 2.8, false},
        {"arrives exactly at the hand-back", 4.0, 7.5, 240, 3.0, false},
        {"arrives after the hand-back", 4.0, 7.5, 240, 3.4, true},
        {"slow second window", 3.9, 7.5, 240, 4.4, true},
        {"two pieces ready, slow machine in time", 7.8, 15.0, 240, 6.6, false},
        {"a step longer than a piece", 8.0, 15.0, 240, 7.6, true},
        {"ready to the end", 230, 240, 240, 100, false},
        {"ready within a frame of the end", 239, 240 - frame, 240, 100, false},
        {"playhead past the ready part", 20, 15, 240, 1, false},
        {"playhead at the ready end", 15, 15, 240, 1, false},
        {"an overdue step, the hand-back near", 6.9, 7.5, 240, -1, false},
        {"an overdue step, past the hand-back", 7.1, 7.5, 240, -1, true},
        {"no pace known", 4.0, 7.5, 240, nan, false},
        {"endless wait", 4.0, 7.5, 240, inf, false},
        {"no duration", 4.0, 7.5, nan, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StemBufferPolicy::fallsBehind(c.position, c.readyEnd, c.duration, c.nextPieceIn),
                  c.expected);
    }
}

}  // namespace
}  // namespace quorvel
