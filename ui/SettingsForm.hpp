#pragma once

#include <QLabel>
#include <QString>

namespace quorvel::SettingsForm {

// Size of the caption text style in points.
inline constexpr double captionSize = 10;

// A wrapping text in the caption style and the secondary colour.
QLabel* caption(const QString& text, QWidget* parent = nullptr);

// The grouped look of the form's sections (cards on the window background, titles above them),
// for the palette given; applies to every section inside the widget it is set on, the handed-in
// ones included.
QString groupedStyleSheet(const QPalette& palette);

}  // namespace quorvel::SettingsForm
