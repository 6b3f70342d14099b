#pragma once

#include <QPolygonF>
#include <span>
#include <vector>

namespace quorvel::WaveformOutline {

enum class Aggregation { peak, rms };

// Columns for a view of this width in points: one per whole point, at least 1 (also when the
// width is below 2, negative or not a number).
int columnCount(double width);

// One value per column: column b covers the values [lo, hi) with lo = min(n·b/columns, n − 1) and
// hi = min(max(n·(b + 1)/columns, lo + 1), n), so every column has at least one value and, with
// fewer values than columns, neighbours repeat one. Each result is the largest value (peak) or
// the root mean square (rms) of its range, limited to 0...1 (not a number counts as 0). Empty when
// there are no values.
std::vector<float> columnValues(std::span<const float> values, int columns, Aggregation aggregation);

// The closed outline symmetric about the middle line: from (0, h/2) along the tops
// (b, h/2 − a(b)) left to right, back along the bottoms (b, h/2 + a(b)) right to left, where
// a(b) = value · h · 0.44. Empty when there are no columns.
QPolygonF outline(std::span<const float> columns, double height);

// The part of that outline over the columns first ... last (clamped to the columns there are),
// closed by vertical edges at both ends. Inside first ... last it draws the same pixels as the
// whole outline, so a repaint of a strip builds and fills only the strip.
QPolygonF outline(std::span<const float> columns, double height, int first, int last);

// The played fraction as drawn: progress limited to 0...1, not a number counts as 0.
double playedFraction(double progress);

// The fraction a seek gesture ending at x asks for: x / width (x itself when the width is below
// 1), limited to 0...1, not a number counts as 0.
double seekFraction(double x, double width);

}  // namespace quorvel::WaveformOutline
