/*
 * Picks the windows' colours from the palette passed in, so they follow a light or dark scheme;
 * the accent alone is fixed. Palette reads use the active group, so a window that loses focus
 * keeps its label colours.
 */
#include "ui/SystemColors.hpp"

#include <QWidget>

namespace quorvel::SystemColors {

QColor quorvelAccent() { return QColor::fromRgbF(0.48f, 0.64f, 0.62f, 1.0f); }

QColor primaryLabel(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::WindowText); }

QColor secondaryLabel(const QPalette& palette) { return withOpacity(primaryLabel(palette), 0.5); }

QColor systemRed(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() <
           palette.color(QPalette::Active, QPalette::WindowText).lightnessF();
}

void followOwner(QWidget& window) { window.setAttribute(Qt::WA_WindowPropagation); }

QColor withOpacity(QColor color, double opacity) {
    // Multiplies instead of replacing: alpha 0.8 at opacity 0.5 becomes 0.4.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

}  // namespace quorvel::SystemColors
