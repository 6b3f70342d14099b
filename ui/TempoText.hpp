#pragma once

#include <QString>
#include <optional>

namespace quorvel::TempoText {

// The tempo rounded to the nearest whole number, halves away from zero (127.5 → 128, 126.5 → 127).
long long rounded(double bpm);

// The tempo button's label: "≈128 BPM" for an estimated tempo, "128 BPM" for one from a tag, typed
// or tapped, "— BPM" when the tempo is not known.
QString label(double bpm, bool known, bool estimated);

// The number a typed tempo stands for: commas read as decimal points, then the whole text as a
// number in the C locale's syntax (sign, decimal point and exponent allowed). None for an empty
// text, spaces before or after the number, any other character, or a value that is not finite.
std::optional<double> parse(const QString& text);

}  // namespace quorvel::TempoText
