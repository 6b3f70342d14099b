/*
 * Pins down the limits of typed tempo, tapped tempo and playback positions with plain numbers, so
 * no player or audio output is needed. The tap tests feed times in seconds to a TapSeries in
 * order, since a result depends on the taps the series still holds. The transport tests look
 * mainly at the edges: before the start, at or past the end, NaN and infinity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "playback/player/TempoTaps.hpp"
#include "playback/player/TransportMath.hpp"

namespace quorvel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(TempoRules, TypedTempoIsKeptInRangeAndNonFiniteIsRefused) {
    EXPECT_EQ(TempoRules::clamped(300), 240);
    EXPECT_EQ(TempoRules::clamped(10), 40);
    EXPECT_EQ(TempoRules::clamped(128.5), 128.5);
    EXPECT_FALSE(TempoRules::clamped(nan));
    EXPECT_FALSE(TempoRules::clamped(inf));
    EXPECT_FALSE(TempoRules::clamped(-inf));
}

TEST(TapSeries, ThreeTapsHalfASecondApartGive120) {
    TapSeries series;
    EXPECT_FALSE(series.tap(10.0));
    EXPECT_FALSE(series.tap(10.5));
    auto bpm = series.tap(11.0);
    ASSERT_TRUE(bpm);
    EXPECT_DOUBLE_EQ(*bpm, 120.0);
}

TEST(TapSeries, GapOrNonIncreasingTapStartsANewSeries) {
    TapSeries series;
    series.tap(1.0);
    series.tap(1.5);
    EXPECT_FALSE(series.tap(3.6));  // more than 2 s after the last tap
    EXPECT_EQ(series.taps(), std::vector<double>{3.6});

    // Taps at 3.6 and 4.0 make a pair; the second 4.0 discards both and stands alone.
    series.tap(4.0);
    EXPECT_FALSE(series.tap(4.0));  // not later than the previous tap
    EXPECT_EQ(series.taps(), std::vector<double>{4.0});

    // A paused song: every tap lands on the same position, so no tempo ever comes out.
    TapSeries paused;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(paused.tap(42.0));
    EXPECT_EQ(paused.taps().size(), 1u);

    // Exactly 2 s is still the same series.
    TapSeries edge;
    edge.tap(0.0);
    edge.tap(2.0);
    // Two intervals in 4 s make 30 BPM, below the 40 that typed tempo is raised to: tapped tempo
    // is not held to that range.
    EXPECT_DOUBLE_EQ(*edge.tap(4.0), 30.0);
}

TEST(TapSeries, NinthTapDropsTheFirst) {
    TapSeries series;
    series.tap(0.0);  // the odd one out: 1 s before the steady 0.5 s beat
    for (int i = 0; i < 7; ++i) series.tap(1.0 + 0.5 * i);
    ASSERT_EQ(series.taps().size(), 8u);
    // The eight taps left run from 1.0 to 4.5: seven intervals in 3.5 s are 120. With the tap at
    // 0.0 still counted, eight intervals in 4.5 s would average about 107.
    auto bpm = series.tap(1.0 + 0.5 * 7);
    ASSERT_EQ(series.taps().size(), 8u);
    EXPECT_DOUBLE_EQ(series.taps().front(), 1.0);
    EXPECT_DOUBLE_EQ(*bpm, 120.0);
}

TEST(TransportMath, PlayStartsFromZeroAtOrAfterTheEnd) {
    EXPECT_EQ(TransportMath::playStart(3.0, 10.0), 3.0);
    EXPECT_EQ(TransportMath::playStart(10.0, 10.0), 0.0);
    EXPECT_EQ(TransportMath::playStart(11.0, 10.0), 0.0);
}

TEST(TransportMath, SeekTargets) {
    struct Case {
        double target, duration, expected;
    };
    // Seeks stop one frame at 44100 Hz short of the end, so there is still a frame to play.
    const double last = 10.0 - 1.0 / 44100;
    const Case cases[] = {
        {5.0, 10.0, 5.0}, {20.0, 10.0, last}, {-3.0, 10.0, 0.0},
        {nan, 10.0, 0.0}, {inf, 10.0, last},  {0.5, 0.0, 0.0},  // nothing long enough: 0
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TransportMath::seekTarget(c.target, c.duration), c.expected)
            << c.target << " in " << c.duration;
    }
}

TEST(TransportMath, StartFrameTruncatesAndStaysInsideTheFile) {
    EXPECT_EQ(TransportMath::startFrame(1.0, 100000), 44100);
    EXPECT_EQ(TransportMath::startFrame(1.0 / 44100 * 0.999, 100000), 0);
    EXPECT_EQ(TransportMath::startFrame(-1.0, 100000), 0);
    EXPECT_EQ(TransportMath::startFrame(5.0, 100000), 99999);
    // 1e300 s is far beyond any 64-bit frame number, so the limit has to apply before the
    // conversion to an integer.
    EXPECT_EQ(TransportMath::startFrame(1e300, 100000), 99999);
    EXPECT_EQ(TransportMath::startFrame(nan, 100000), 0);
    EXPECT_EQ(TransportMath::startFrame(0.0, 1), 0);
}

TEST(TransportMath, LivePositionsStayWithinTheSong) {
    EXPECT_DOUBLE_EQ(TransportMath::directPosition(-0.1, 10), 0);
    EXPECT_DOUBLE_EQ(TransportMath::directPosition(3, 10), 3);
    EXPECT_DOUBLE_EQ(TransportMath::directPosition(12, 10), 10);
    EXPECT_DOUBLE_EQ(TransportMath::enginePosition(44100, 44100, 2.5, 10), 3.5);
    // 20 s played from a start at 2.5 s would be 22.5, so the 10 s duration caps it; below, -1 +
    // 0.5 is raised to 0.
    EXPECT_DOUBLE_EQ(TransportMath::enginePosition(44100 * 20, 44100, 2.5, 10), 10);
    EXPECT_DOUBLE_EQ(TransportMath::enginePosition(-44100, 44100, 0.5, 10), 0);
}

}  // namespace
}  // namespace quorvel
