#pragma once

#include <QString>

class QFontMetrics;

namespace quorvel::AlertText {

// The text as an alert shows it. A name (what stands between « and ») or any unbroken run of
// characters wider than `width` pixels in `metrics` is cut in the middle to that width, "…" in
// its place: a title made of thousands of characters would otherwise fill the screen. The rest
// of the text stays as it is.
QString elided(const QString& text, const QFontMetrics& metrics, int width);

// The width an alert gives a name: about forty characters of its font.
int nameWidth(const QFontMetrics& metrics);

}  // namespace quorvel::AlertText
