#pragma once

#include <QColor>
#include <QPalette>

namespace quorvel::SystemColors {

// The application's accent: sRGB 0.48, 0.64, 0.62, fully opaque. The tint of the main window and
// the colour of every "on" state.
QColor quorvelAccent();

// Text colours of the widget's palette: primary is the window text; secondary is the same colour
// at half strength, as secondary labels are drawn.
QColor primaryLabel(const QPalette& palette);
QColor secondaryLabel(const QPalette& palette);

// The system red, a little lighter on a dark window.
QColor systemRed(const QPalette& palette);

// Whether the palette is a dark one (its window is darker than its text).
bool isDark(const QPalette& palette);

// The colour with its alpha multiplied by opacity.
QColor withOpacity(QColor color, double opacity);

}  // namespace quorvel::SystemColors
