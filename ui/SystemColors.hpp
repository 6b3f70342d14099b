#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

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

// Makes a window that belongs to another (a dialog, a pop-up, a menu) take its owner's palette and
// follow it, so that it shows the owner's colour scheme rather than the desktop's. Qt hands a
// palette on to child windows only when they ask for it.
void followOwner(QWidget& window);

}  // namespace quorvel::SystemColors
