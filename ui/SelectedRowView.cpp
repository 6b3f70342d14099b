/*
 * Paints the rounded shapes behind a song row, with both functions restoring the caller's painter
 * state before they return.
 */
#include "ui/SelectedRowView.hpp"

#include <QPainter>

#include "ui/SystemColors.hpp"

namespace quorvel::SelectedRowView {

void drawBackground(QPainter& painter, const QRectF& bounds, const std::optional<QColor>& trackColor) {
    // A song without a colour gets no tint, and the painter is left untouched.
    if (!trackColor) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::withOpacity(*trackColor, tintOpacity));
    painter.drawRoundedRect(bounds.adjusted(horizontalInset, 0, -horizontalInset, 0), cornerRadius,
                            cornerRadius);
    painter.restore();
}

void drawSelection(QPainter& painter, const QRectF& bounds, const QColor& accent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::withOpacity(accent, selectionOpacity));
    painter.drawRoundedRect(bounds.adjusted(horizontalInset, 0, -horizontalInset, 0), cornerRadius,
                            cornerRadius);
    const double half = strokeWidth / 2;
    painter.setPen(QPen(SystemColors::withOpacity(accent, strokeOpacity), strokeWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles its path, so the path moves in by half its width: for a row 300 wide the
    // fill spans 5 to 295 and the path 5.5 to 294.5, which keeps the outline within the fill.
    painter.drawRoundedRect(bounds.adjusted(horizontalInset + half, half, -horizontalInset - half, -half),
                            cornerRadius, cornerRadius);
    painter.restore();
}

}  // namespace quorvel::SelectedRowView
