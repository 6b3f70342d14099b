/*
 * Reduces a list of samples to one value per column and turns the columns into a closed polygon
 * mirrored about the middle line. The functions keep no state: the count from columnCount goes
 * into columnValues, whose result goes into outline. The two fraction functions stand apart and
 * share one limit to 0...1.
 */
#include "ui/WaveformOutline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvel::WaveformOutline {
namespace {

constexpr double amplitudeScale = 0.44;

double limitedFraction(double value) {
    // std::clamp hands a value that is not a number back unchanged, so it has to be caught before.
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

float limitedLevel(float value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0f, 1.0f);
}

// The range must not be empty: front() and the division by size() both rely on it. columnValues
// ensures this with hi of at least lo + 1.
float aggregate(std::span<const float> range, Aggregation aggregation) {
    if (aggregation == Aggregation::peak) {
        float largest = range.front();
        for (const float value : range.subspan(1)) largest = std::max(largest, value);
        return largest;
    }
    float sumOfSquares = 0;
    for (const float value : range) sumOfSquares += value * value;
    return std::sqrt(sumOfSquares / static_cast<float>(range.size()));
}

}  // namespace

int columnCount(double width) {
    // Written as a negation so that a width that is not a number also ends here and never reaches
    // the cast to int.
    if (!(width >= 2)) return 1;
    constexpr double largest = 1 << 24;  // far beyond any screen, keeps the arithmetic exact
    return static_cast<int>(std::min(width, largest));
}

std::vector<float> columnValues(std::span<const float> values, int columns, Aggregation aggregation) {
    const auto n = static_cast<std::int64_t>(values.size());
    if (n == 0 || columns < 1) return {};
    std::vector<float> result(static_cast<std::size_t>(columns));
    for (std::int64_t b = 0; b < columns; ++b) {
        // Ten values in 4 columns give [0, 2), [2, 5), [5, 7) and [7, 10), without gap or overlap.
        // Three values in 5 columns start at 0, 0, 1, 1 and 2, one value each.
        const std::int64_t lo = std::min(n * b / columns, n - 1);
        const std::int64_t hi = std::min(std::max(n * (b + 1) / columns, lo + 1), n);
        const auto range = values.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
        result[static_cast<std::size_t>(b)] = limitedLevel(aggregate(range, aggregation));
    }
    return result;
}

QPolygonF outline(std::span<const float> columns, double height) {
    return outline(columns, height, 0, static_cast<int>(columns.size()) - 1);
}

QPolygonF outline(std::span<const float> columns, double height, int first, int last) {
    if (columns.empty()) return {};
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(columns.size()) - 1);
    if (first > last) return {};
    const double middle = height / 2;
    const double scale = height * amplitudeScale;
    QPolygonF polygon;
    // Two points for each column, top and bottom, and the starting point on the middle line.
    polygon.reserve(static_cast<qsizetype>(last - first + 1) * 2 + 1);
    polygon.append(QPointF(first, middle));
    for (int b = first; b <= last; ++b)
        polygon.append(QPointF(b, middle - columns[static_cast<std::size_t>(b)] * scale));
    for (int b = last; b >= first; --b)
        polygon.append(QPointF(b, middle + columns[static_cast<std::size_t>(b)] * scale));
    return polygon;
}

double playedFraction(double progress) { return limitedFraction(progress); }

double seekFraction(double x, double width) { return limitedFraction(width < 1 ? x : x / width); }

}  // namespace quorvel::WaveformOutline
