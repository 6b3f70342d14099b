#pragma once

#include <QColor>
#include <QRectF>
#include <optional>

class QPainter;

// How a song row is drawn behind its cell: a faint tint of the song's colour, and the selection as
// an accent-coloured rounded fill with a finer outline (instead of the style's highlight, so the
// cell's texts keep their colours in selected rows).
namespace quorvel::SelectedRowView {

inline constexpr double horizontalInset = 5;
inline constexpr double cornerRadius = 5;
inline constexpr double tintOpacity = 0.09;
inline constexpr double selectionOpacity = 0.22;
inline constexpr double strokeOpacity = 0.5;
inline constexpr double strokeWidth = 1;

// The row's bounds inset 5 points left and right, filled with the song's colour at 0.09 when it
// has one.
void drawBackground(QPainter& painter, const QRectF& bounds, const std::optional<QColor>& trackColor);

// The inset rounded rectangle filled with the accent at 0.22, then outlined 1 point wide with the
// accent at 0.5 half a point further in.
void drawSelection(QPainter& painter, const QRectF& bounds, const QColor& accent);

}  // namespace quorvel::SelectedRowView
