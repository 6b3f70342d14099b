#pragma once

#include <QFont>

namespace quorvel::Typography {

// Layout sizes are logical pixels ("points" of the design), so a font of n points has an em of n
// logical pixels whatever the screen's dots per inch.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

// The monospaced system font (every digit equally wide), as the countdown and time labels use.
QFont monospacedFont(double points, QFont::Weight weight = QFont::Normal);

}  // namespace quorvel::Typography
