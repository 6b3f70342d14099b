/*
 * Checks the arithmetic behind the waveform picture without any widget: a width becomes a column
 * count, envelope values become one level per column, levels become a closed polygon, and progress
 * or a pointer position becomes a fraction. The functions are called directly with literal or
 * computed input and the tests share no state, so their order does not matter. NaN, negative,
 * oversized and empty inputs have defined results too, and those results are part of the contract.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "ui/WaveformOutline.hpp"

namespace quorvel {
namespace {

using WaveformOutline::Aggregation;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(WaveformOutline, ColumnsFollowTheWholePointsOfTheWidth) {
    EXPECT_EQ(WaveformOutline::columnCount(600), 600);
    EXPECT_EQ(WaveformOutline::columnCount(600.9), 600);
    EXPECT_EQ(WaveformOutline::columnCount(2), 2);
    EXPECT_EQ(WaveformOutline::columnCount(1.99), 1);
    EXPECT_EQ(WaveformOutline::columnCount(0), 1);
    EXPECT_EQ(WaveformOutline::columnCount(-5), 1);
    EXPECT_EQ(WaveformOutline::columnCount(std::nan("")), 1);
}

TEST(WaveformOutline, EachOf600ColumnsAggregatesFourOf2400Values) {
    // Every group of four holds 0.1, 0.2, 0.3 and a value that grows with the group, so a column
    // that reads the wrong values or a wrong count of them shows.
    std::vector<float> values(2400);
    for (std::size_t group = 0; group < 600; ++group) {
        values[group * 4 + 0] = 0.1f;
        values[group * 4 + 1] = 0.2f;
        values[group * 4 + 2] = 0.3f;
        // Runs from 0.3 in group 0 to 0.899 in group 599, so it is the group's peak and stays
        // below the full-scale limit.
        values[group * 4 + 3] = 0.3f + static_cast<float>(group) / 1000.0f;
    }
    const auto peaks = WaveformOutline::columnValues(values, 600, Aggregation::peak);
    const auto rms = WaveformOutline::columnValues(values, 600, Aggregation::rms);
    ASSERT_EQ(peaks.size(), 600u);
    ASSERT_EQ(rms.size(), 600u);
    for (std::size_t b = 0; b < 600; ++b) {
        const float last = 0.3f + static_cast<float>(b) / 1000.0f;
        EXPECT_FLOAT_EQ(peaks[b], last) << b;
        // The squares of the three fixed values plus that of the last, averaged: for column 100,
        // last is 0.4 and the result is sqrt(0.30 / 4), about 0.274.
        EXPECT_NEAR(rms[b], std::sqrt((0.01f + 0.04f + 0.09f + last * last) / 4.0f), 1e-6) << b;
    }
}

TEST(WaveformOutline, FewerValuesThanColumnsRepeatNeighbours) {
    std::vector<float> values(2400);
    std::iota(values.begin(), values.end(), 0.0f);
    // Keeps the ramp below 1. Limited values would be equal to each other and count as repeats;
    // here equal neighbours mean that two columns read the same value.
    for (float& v : values) v /= 4000.0f;
    const auto columns = WaveformOutline::columnValues(values, 3000, Aggregation::peak);
    ASSERT_EQ(columns.size(), 3000u);
    int repeats = 0;
    for (std::size_t b = 1; b < columns.size(); ++b) {
        EXPECT_GE(columns[b], columns[b - 1]);
        if (columns[b] == columns[b - 1]) ++repeats;
    }
    // 3000 columns over 2400 values: 600 columns repeat their neighbour's value.
    EXPECT_EQ(repeats, 600);
    EXPECT_FLOAT_EQ(columns.front(), 0.0f);
    EXPECT_FLOAT_EQ(columns.back(), 2399.0f / 4000.0f);
}

TEST(WaveformOutline, OneColumnCoversEveryValue) {
    const std::vector<float> values{0.1f, 0.9f, 0.3f};
    EXPECT_EQ(WaveformOutline::columnValues(values, 1, Aggregation::peak), std::vector<float>{0.9f});
}

TEST(WaveformOutline, LevelsAreLimitedToFullScale) {
    // Four values for four columns, so each column shows how one value is treated. Peak keeps the
    // largest level from 0 up, which turns -0.4 into 0; rms squares first, which turns it into
    // 0.4. NaN counts as silence in both.
    const std::vector<float> values{1.7f, -0.4f, nan, 0.5f};
    EXPECT_EQ(WaveformOutline::columnValues(values, 4, Aggregation::peak),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_EQ(WaveformOutline::columnValues(values, 4, Aggregation::rms),
              (std::vector<float>{1.0f, 0.4f, 0.0f, 0.5f}));
}

TEST(WaveformOutline, NoValuesMakeNoOutline) {
    EXPECT_TRUE(WaveformOutline::columnValues({}, 600, Aggregation::rms).empty());
    EXPECT_TRUE(WaveformOutline::outline({}, 40).isEmpty());
}

TEST(WaveformOutline, OutlineIsSymmetricAboutTheMiddleLine) {
    const std::vector<float> columns{0.0f, 0.5f, 1.0f};
    const QPolygonF outline = WaveformOutline::outline(columns, 40);
    // Three columns give seven points: a start on the middle line, the upper edge left to right,
    // then the lower edge back. Full scale is 88 % of the half height, 0.88 * 20 = 17.6, and level
    // 0.5 gives 8.8.
    const QPolygonF expected{QPointF(0, 20),        QPointF(0, 20),        QPointF(1, 20 - 8.8),
                             QPointF(2, 20 - 17.6), QPointF(2, 20 + 17.6), QPointF(1, 28.8),
                             QPointF(0, 20)};
    ASSERT_EQ(outline.size(), expected.size());
    for (qsizetype i = 0; i < outline.size(); ++i) {
        EXPECT_NEAR(outline[i].x(), expected[i].x(), 1e-5) << i;
        EXPECT_NEAR(outline[i].y(), expected[i].y(), 1e-5) << i;
    }
}

TEST(WaveformOutline, PlayedFractionAndSeekAreLimited) {
    EXPECT_DOUBLE_EQ(WaveformOutline::playedFraction(0.25), 0.25);
    EXPECT_DOUBLE_EQ(WaveformOutline::playedFraction(1.5), 1.0);
    EXPECT_DOUBLE_EQ(WaveformOutline::playedFraction(-0.5), 0.0);
    EXPECT_DOUBLE_EQ(WaveformOutline::playedFraction(std::nan("")), 0.0);

    EXPECT_DOUBLE_EQ(WaveformOutline::seekFraction(300, 600), 0.5);
    EXPECT_DOUBLE_EQ(WaveformOutline::seekFraction(-20, 600), 0.0);
    EXPECT_DOUBLE_EQ(WaveformOutline::seekFraction(700, 600), 1.0);
    // Below one point of width the position itself is the fraction.
    EXPECT_DOUBLE_EQ(WaveformOutline::seekFraction(0.25, 0.5), 0.25);
    // The divisor is at least 1, so a width of 0 gives 3 / 1, limited to 1.
    EXPECT_DOUBLE_EQ(WaveformOutline::seekFraction(3, 0), 1.0);
    EXPECT_DOUBLE_EQ(WaveformOutline::seekFraction(std::nan(""), 600), 0.0);
}

}  // namespace
}  // namespace quorvel
